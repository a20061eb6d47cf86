// One running browser per program folder: a second start tells the first
// to come forward and ends. A start while the first is closing waits until
// that close has written its settings, then runs in its place.
#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

class TzelkSingleInstance : public QObject {
public:
    // key: what tells instances apart (the program folder).
    explicit TzelkSingleInstance(const QString& key, QObject* parent = nullptr);

    // True when this is the only instance (it now listens); false when
    // another one runs and has been told to come forward. An instance that
    // is closing is waited for, at most closingWaitMs; one still closing
    // after that is taken to hang, and this start runs in its place.
    bool Acquire(int closingWaitMs);

    // A later start asked this instance to come forward.
    std::function<void()> OnActivate;
    // This instance has begun to close: it takes no more starts; a later
    // start waits for Release().
    std::function<bool()> Closing;
    // The close has written what a later start reads: the starts waiting
    // go ahead, and this instance answers no more.
    void Release();

    QString ServerName() const { return serverName_; }

private:
    // Silent: it hung up without a word.
    enum class Answer { None, Activated, Closing, Silent };
    // Asks a running instance forward. When it is closing, returns once it
    // has released this start or the bound has passed.
    Answer tellRunning(const QDeadlineTimer& closingBound);
    Answer askRunning(const QDeadlineTimer& closingBound);

    QString serverName_;
    QString lockFile_;
    QLocalServer server_;
};
