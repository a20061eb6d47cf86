// One running browser per program folder: a second start tells the first
// to come forward and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

class TzelkSingleInstance : public QObject {
public:
    // key: what tells instances apart (the program folder).
    explicit TzelkSingleInstance(const QString& key, QObject* parent = nullptr);

    // True when this is the only instance (it now listens); false when
    // another one runs and has been told to come forward.
    bool Acquire();

    // A later start asked this instance to come forward.
    std::function<void()> OnActivate;

    QString ServerName() const { return serverName_; }

private:
    bool tellRunning();

    QString serverName_;
    QString lockFile_;
    QLocalServer server_;
};
