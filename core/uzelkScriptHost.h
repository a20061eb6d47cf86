// What a running script reaches of the program: its standard streams, a
// pause, the end of the run, HTTP and the text conversions. One object per
// run, on the run's thread; the script sees it only through the functions
// of the start-up code, never as an object of its own.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

#include "core/uzelkNet.h"

class HttpClient;
class QJSEngine;

class TzelkScriptHost : public QObject {
    Q_OBJECT
public:
    // abort ends pauses and transfers; the run's watchdog raises it.
    TzelkScriptHost(QJSEngine& engine, const TzelkScriptEngine::Io& io,
                    const std::atomic<bool>& abort);
    ~TzelkScriptHost() override;

    Q_INVOKABLE void out(const QString& text);
    Q_INVOKABLE void err(const QString& text);
    // The empty text at the end of the input.
    Q_INVOKABLE QString readLine();
    // count characters, or all that is left when count <= 0.
    Q_INVOKABLE QString read(int count);
    Q_INVOKABLE void sleep(double ms);
    Q_INVOKABLE void exit(const QJSValue& code);
    // request: {method, url, data, proxy, timeout, version, autoRedirect,
    // headers: [[name, value], ...]}; answer: {error, code, text, version,
    // headers, body}.
    Q_INVOKABLE QJSValue http(const QJSValue& request);
    Q_INVOKABLE QString convert(const QString& text, const QString& kind);
    Q_INVOKABLE int sizeOf(const QString& text);

    // Hands on what is still held back of the output.
    void Flush();
    bool ExitRequested() const { return exitRequested_; }
    QJSValue ExitCode() const { return exitCode_; }

    // Byte text (what HTTP and the encoding conversions give) carries the
    // bytes 0x80..0xFF as the lone low surrogates U+DC80..U+DCFF, which no
    // decoder ever produces for text; ASCII stands for itself. So a string
    // is bytes because of where it came from, not because of the
    // characters a text happens to hold.
    static QString ByteText(const QByteArray& bytes);
    // Carried bytes as they are; text in CP932, as the scripts expect.
    static QByteArray BytesOf(const QString& text);

private:
    // Output made of bytes is held until text comes or the run ends, and
    // is then decoded as a whole like a file (UTF-8 when valid, else CP932),
    // so a character split over two writes survives.
    struct Stream {
        std::function<void(const QString&)> sink;
        QByteArray pending;
        void Put(const QString& text);
        void Flush();
    };

    QJSEngine& engine_;
    const TzelkScriptEngine::Io& io_;
    const std::atomic<bool>& abort_;
    Stream out_;
    Stream err_;
    std::unique_ptr<HttpClient> http_;
    bool exitRequested_ = false;
    QJSValue exitCode_;
};

// The start-up code: a function of (host, global object, arguments) that
// sets up the script world.
QString TzelkScriptPrelude();
