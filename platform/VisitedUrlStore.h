// The browser's own history of visited pages, kept in a file of the program
// folder. Written on the main thread, asked by the fetch worker, so every
// access takes the lock.
#pragma once

#include <QHash>
#include <QString>

#include <mutex>

#include "platform/DateTime.h"

class VisitedUrlStore {
public:
    // Loads the file; a missing or broken file gives an empty history.
    explicit VisitedUrlStore(QString fileName, int maxEntries = 10000);

    // Records a visit and writes the file; false when the file cannot be written
    // (the visit is still kept in memory). Blanks around a URL are dropped here,
    // on loading and when asked, so all three see the same text.
    bool Add(const QString& url, TDateTime when = Now());
    bool IsVisited(const QString& url) const;
    int Count() const;

private:
    bool save() const;  // caller holds the lock

    QString fileName_;
    int maxEntries_;
    mutable std::mutex mutex_;
    QHash<QString, TDateTime> visits_;
};
