#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "platform/UrlPieces.h"

using namespace Qt::Literals::StringLiterals;

// Each address as a browser reads it: the form it requests (empty where it
// refuses the address) and whether that is this machine.
TEST(WebUrl, ReadAsABrowserReadsIt) {
    const struct {
        QString text;
        QString href;
        bool thisMachine;
    } cases[] = {
        {u"http://localhost:7144/admin?cmd=stop"_s, u"http://localhost:7144/admin?cmd=stop"_s,
         true},
        // Any run of slashes and backslashes after the scheme, or none.
        {u"http:///127.0.0.1:7144/admin?cmd=stop"_s, u"http://127.0.0.1:7144/admin?cmd=stop"_s,
         true},
        {u"http:////127.0.0.1:7144/admin"_s, u"http://127.0.0.1:7144/admin"_s, true},
        {u"HTTP:///LOCALHOST:7144/admin"_s, u"http://localhost:7144/admin"_s, true},
        {u"http:\\\\127.1:7144\\admin"_s, u"http://127.0.0.1:7144/admin"_s, true},
        {u"http:/\\/127.1/"_s, u"http://127.0.0.1/"_s, true},
        {u"http:127.1:7144/admin"_s, u"http://127.0.0.1:7144/admin"_s, true},
        // IPv4 in every numeric form.
        {u"http://127.1/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://0x7f000001/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://0X7F.1/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://2130706433/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://0177.0.0.1/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://127.0.0.1./"_s, u"http://127.0.0.1/"_s, true},
        {u"http://0/"_s, u"http://0.0.0.0/"_s, true},
        {u"http://192.168.0.010/"_s, u"http://192.168.0.8/"_s, false},
        {u"http://256.0.0.1/"_s, QString(), false},
        {u"http://1.2.3.4.5/"_s, QString(), false},
        {u"http://0x100000000/"_s, QString(), false},
        {u"http://1.2.3.09/"_s, QString(), false},
        {u"http://example.123/"_s, QString(), false},
        {u"http://1.2.3.4x/"_s, u"http://1.2.3.4x/"_s, false},
        // IPv6 forms.
        {u"http://[::1]:7144/"_s, u"http://[::1]:7144/"_s, true},
        {u"http://[0:0:0:0:0:0:0:1]/"_s, u"http://[::1]/"_s, true},
        {u"http://[::]/"_s, u"http://[::]/"_s, true},
        {u"http://[::ffff:127.0.0.1]/"_s, u"http://[::ffff:7f00:1]/"_s, true},
        {u"http://[::FFFF:7F00:2]/"_s, u"http://[::ffff:7f00:2]/"_s, true},
        {u"http://[::127.0.0.1]/"_s, u"http://[::7f00:1]/"_s, true},
        {u"http://[1:0:0:2:0:0:0:3]/"_s, u"http://[1:0:0:2::3]/"_s, false},
        {u"http://[::ffff:8.8.8.8]/"_s, u"http://[::ffff:808:808]/"_s, false},
        {u"http://[::1/"_s, QString(), false},
        {u"http://[1::2::3]/"_s, QString(), false},
        {u"http://[::1.2.3]/"_s, QString(), false},
        {u"http://[::01.2.3.4]/"_s, QString(), false},
        // Names: case, a trailing dot, percent-decoding, IDNA.
        {u"http://LocalHost./"_s, u"http://localhost./"_s, true},
        {u"http://relay.localhost/"_s, u"http://relay.localhost/"_s, true},
        {u"http://localhost.example/"_s, u"http://localhost.example/"_s, false},
        {u"http://%6C%6Fcalhost/"_s, u"http://localhost/"_s, true},
        {u"http://%31%32%37.1/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://ｌｏｃａｌｈｏｓｔ/"_s, u"http://localhost/"_s, true},
        {u"http://１２７。０.０.１/"_s, u"http://127.0.0.1/"_s, true},
        {u"http://local\u00ADhost/"_s, u"http://localhost/"_s, true},
        {u"http://Bücher.de/"_s, u"http://xn--bcher-kva.de/"_s, false},
        {u"http://my_host/"_s, u"http://my_host/"_s, false},
        {u"http://a b/"_s, QString(), false},
        {u"http://a%20b/"_s, QString(), false},
        {u"http://a^b/"_s, QString(), false},
        {u"http://%zz/"_s, QString(), false},
        // Who is asked: the host after the last "@".
        {u"http://user:pa@ss@localhost:7144/admin"_s, u"http://user:pa%40ss@localhost:7144/admin"_s,
         true},
        {u"http://localhost:7144@evil.example/"_s, u"http://localhost:7144@evil.example/"_s, false},
        {u"http://@/"_s, QString(), false},
        // Ports.
        {u"http://h:80/"_s, u"http://h/"_s, false},
        {u"https://h:443/x"_s, u"https://h/x"_s, false},
        {u"http://h:07144/"_s, u"http://h:7144/"_s, false},
        {u"http://h:/"_s, u"http://h/"_s, false},
        {u"http://h:65536/"_s, QString(), false},
        {u"http://h:7a/"_s, QString(), false},
        // Paths, queries and fragments.
        {u"http://h"_s, u"http://h/"_s, false},
        {u"http://h?x"_s, u"http://h/?x"_s, false},
        {u"http://h/a/../b/./c"_s, u"http://h/b/c"_s, false},
        {u"http://h/a/%2e%2E/b/.."_s, u"http://h/"_s, false},
        {u"http://h/a%2fb%3F"_s, u"http://h/a%2fb%3F"_s, false},
        {u"http://h/ a\"b<c>{}`"_s, u"http://h/%20a%22b%3Cc%3E%7B%7D%60"_s, false},
        {u"http://h/あ?q=あ'\"#f g`"_s, u"http://h/%E3%81%82?q=%E3%81%82%27%22#f%20g%60"_s, false},
        {u" \t http://lo\ncal\rhost/a\tb \n"_s, u"http://localhost/ab"_s, true},
        // Not a special URL, or none.
        {u"http://"_s, QString(), false},
        {u"http:///"_s, QString(), false},
        {u"javascript:alert(1)"_s, QString(), false},
        {u"file:///etc/passwd"_s, QString(), false},
        {u"peercast://pls/0123"_s, QString(), false},
        {u"www.example.jp"_s, QString(), false},
        {u"-x"_s, QString(), false},
        {QString(), QString(), false},
    };
    for (const auto& c : cases) {
        const std::optional<WebUrl> url = ParseWebUrl(c.text);
        EXPECT_EQ(url ? url->Href() : QString(), c.href) << c.text.toStdString();
        EXPECT_EQ(url && url->HostIsThisMachine(), c.thisMachine) << c.text.toStdString();
        // What was read reads the same again.
        if (url) {
            const auto again = ParseWebUrl(url->Href());
            EXPECT_EQ(again ? again->Href() : QString(), c.href) << c.text.toStdString();
        }
    }
    EXPECT_EQ(ParseWebUrl(u"HTTPS://H/"_s)->EffectivePort(), 443);
    EXPECT_EQ(ParseWebUrl(u"http://h:8144/"_s)->EffectivePort(), 8144);
}

// The path as a server that decodes once, twice or more may read it.
TEST(WebUrl, LoosestPathReading) {
    const struct {
        QString path, reading;
    } cases[] = {
        {u"/admin"_s, u"/admin"_s},
        {u"/ADMIN;x"_s, u"/admin;x"_s},
        {u"/admin%3Fcmd=stop"_s, u"/admin?cmd=stop"_s},
        {u"/%61dmin"_s, u"/admin"_s},
        {u"/%2561dmin"_s, u"/admin"_s},
        {u"/%252561dmin"_s, u"/admin"_s},
        {u"/x/%252e%252e/admin"_s, u"/admin"_s},
        {u"/x%5c..%5Cadmin"_s, u"/admin"_s},
        {u"//admin/"_s, u"/admin"_s},
        {u"/./admin%20"_s, u"/admin "_s},
        {u"/pls/0123"_s, u"/pls/0123"_s},
        {u"/%zz"_s, u"/%zz"_s},
        {QString(), u"/"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoosestPathReading(c.path), c.reading) << c.path.toStdString();
}
