/*
 * Builds the text of a sample channel directory and serves it over HTTP on the loopback address.
 * SampleIndexTxt fills a list of channels, varies some of them with the fetch number, and turns
 * each into one "<>"-separated line through Line. ServeSampleYp counts requests and passes that
 * count to SampleIndexTxt, so consecutive fetches see listings that differ in listeners, entries,
 * types and times.
 */
#include "browser/sample/SampleYp.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// One channel as Line writes it; direct is the only field with a default, so an initializer that
// stops after comment leaves it false.
struct SampleChannel {
    QString name;
    QString genre;
    QString description;
    int listeners;
    int relays;
    int bitrate;
    QString type;
    QString playing;  // title of the playing fields
    QString comment;
    bool direct = false;
};

// The channel id is the upper-case hex of the name's MD5, so a channel keeps the same id across
// fetches as long as its name stays the same.
QString IdOf(const QString& name) {
    return QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// Nineteen fields joined by "<>"; the id's first eight hex digits form the contact path, empty
// strings fill the fields the sample leaves blank, and minutes becomes H:MM, e.g. 85 gives "1:25"
// and 65 gives "1:05".
QString Line(const SampleChannel& c, int minutes) {
    const QStringList fields = {
        c.name,
        IdOf(c.name),
        u"127.0.0.1:7144"_s,
        u"http://127.0.0.1/contact/"_s + IdOf(c.name).left(8),
        c.genre,
        c.description,
        QString::number(c.listeners),
        QString::number(c.relays),
        QString::number(c.bitrate),
        c.type,
        QString(),
        c.playing,
        QString(),
        QString(),
        QString::fromLatin1(QUrl::toPercentEncoding(c.name)),
        u"%1:%2"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0')),
        u"click"_s,
        c.comment,
        c.direct ? u"1"_s : u"0"_s,
    };
    return fields.join(u"<>"_s);
}

}  // namespace

QByteArray SampleIndexTxt(int fetch) {
    // The first entry's listener and relay counts are -9; the second's listeners cycle 23, 26, 20
    // over fetches 1, 2, 3, and the third's description carries the fetch number.
    std::vector<SampleChannel> channels = {
        {u"サンプルYP◆お知らせ"_s,
         u"info"_s,
         u"これはサンプルのディレクトリです"_s,
         -9,
         -9,
         0,
         u"RAW"_s,
         {},
         {}},
        {u"ゲーム実況ch"_s, u"ゲーム"_s, u"RPGをのんびり"_s, 20 + 3 * (fetch % 3), 4, 1500,
         u"FLV"_s, u"第3章"_s, u"初見歓迎"_s, true},
        {u"雑談ラジオ"_s,
         u"ラジオ"_s,
         u"第%1回 お便り紹介"_s.arg(fetch),
         5,
         1,
         256,
         u"WMV"_s,
         {},
         {}},
        {u"作業用BGM"_s,
         u"音楽"_s,
         u"静かなピアノ"_s,
         12,
         2,
         800,
         u"FLV"_s,
         u"Playing: Nocturne &amp; Prelude"_s,
         {}},
        {u"深夜アニメ実況"_s,
         u"アニメ"_s,
         u"&lt;実況&gt; みんなで見よう"_s,
         31,
         6,
         1200,
         u"FLV"_s,
         {},
         u"ネタバレ注意"_s},
        {u"RAW テスト"_s, u"テスト"_s, u"raw 形式の配信"_s, 2, 0, 300, u"RAW"_s, {}, {}},
    };
    // Present only on odd fetches, so it appears and disappears between consecutive fetches.
    if (fetch % 2 == 1)
        channels.push_back({u"お絵描き配信"_s,
                            u"お絵描き"_s,
                            u"リクエスト受付中"_s,
                            8,
                            1,
                            1000,
                            u"FLV"_s,
                            {},
                            {}});
    // Named after the fetch, so each fetch brings a channel not seen before; its type is FLV on
    // odd fetches and WMV on even ones.
    channels.push_back({u"新着テスト%1"_s.arg(fetch),
                        u"テスト"_s,
                        u"%1回目の取得で登場"_s.arg(fetch),
                        1,
                        0,
                        500,
                        fetch % 2 ? u"FLV"_s : u"WMV"_s,
                        {},
                        {}});
    QStringList lines;
    // Each line's time is 17 + fetch minutes past the previous one, starting from 5; on fetch 1
    // the times are 23, 41, 59 minutes, written 0:23, 0:41, 0:59.
    int minutes = 5;
    for (const SampleChannel& c : channels)
        lines << Line(c, minutes += 17 + fetch);
    // Every line, the last included, ends with LF.
    return (lines.join(u"\n"_s) + u"\n"_s).toUtf8();
}

bool ServeSampleYp(int port) {
    httplib::Server server;
    // Atomic because the handler may run on the server's worker threads; the pre-increment gives
    // the first fetch the number 1.
    std::atomic<int> fetches{0};
    server.Get("/index.txt", [&](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = SampleIndexTxt(++fetches);
        res.set_content(body.constData(), body.size(), "text/plain; charset=utf-8");
    });
    // Binding first means the message below is printed only once the port is held;
    // listen_after_bind then blocks while serving.
    if (!server.bind_to_port("127.0.0.1", port)) return false;
    // Flushed at once so a process reading stdout sees the line while the server blocks.
    std::printf("sample directory on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind();
}
