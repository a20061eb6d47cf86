/*
 * Checks the HTML entity coders: HtmlDecode and HtmlDecodeW against fixed cases, HtmlEncode
 * against fixed outputs and round trips, and both decoders against a reference made by replacing
 * each entity in turn. The expected results show that HtmlDecode matches entity names regardless
 * of ASCII letter case, that HtmlDecodeW matches them exactly, and that both undo one level of
 * escaping only.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "core/uLibHTTP.h"

using namespace Qt::Literals::StringLiterals;

TEST(Html, DecodeBothDecoders) {
    struct Case {
        QString text;
        QString browser;
        QString player;
    };
    // Each case gives one input and what each decoder must return. The third case differs between
    // the decoders only because of letter case. The fourth holds entities neither decoder handles,
    // and these pass through unchanged.
    const Case cases[] = {
        {u"&lt;b&gt; &amp; &quot;x&quot; &#039;y&#039;&nbsp;z"_s, u"<b> & \"x\" 'y' z"_s,
         u"<b> & \"x\" 'y' z"_s},
        {u"&amp;lt;"_s, u"&lt;"_s, u"&lt;"_s},  // one level only
        {u"&LT;&Amp;&NBSP;"_s, u"<& "_s, u"&LT;&Amp;&NBSP;"_s},
        {u"a & b &copy; &#60;"_s, u"a & b &copy; &#60;"_s, u"a & b &copy; &#60;"_s},
        {u""_s, u""_s, u""_s},
        {u"&nbſp;"_s, u"&nbſp;"_s, u"&nbſp;"_s},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlDecode(c.text), c.browser) << c.text.toStdString();
        EXPECT_EQ(HtmlDecodeW(c.text), c.player) << c.text.toStdString();
    }
}

TEST(Html, EncodeThenDecodeGivesTheTextBack) {
    EXPECT_EQ(HtmlEncode(u"a  b"_s), u"a&nbsp;&nbsp;b"_s);
    EXPECT_EQ(HtmlEncode(u"<&>\"'"_s), u"&lt;&amp;&gt;&quot;&#039;"_s);
    EXPECT_EQ(HtmlEncode(u""_s), u""_s);
    // These texts already contain entity text, so the round trip only holds if the encoder escapes
    // their ampersands.
    for (const QString& t : {u"&amp;lt; tag <a href=\"x\">'q'</a>"_s, u"日本 &nbsp; & ;"_s}) {
        EXPECT_EQ(HtmlDecode(HtmlEncode(t)), t);
        EXPECT_EQ(HtmlDecodeW(HtmlEncode(t)), t);
    }
}

TEST(Html, DecodeEqualsReplacingEachEntityInTurn) {
    // The definition: each entity replaced everywhere, one after the other,
    // the ampersand last. Random texts over the letters of the entities.
    const QString alphabet = u"&;#039ltgampnbsquoLTAMP x"_s;
    const char16_t* entities[] = {u"&lt;", u"&gt;", u"&nbsp;", u"&quot;", u"&#039;", u"&amp;"};
    const char16_t chars[] = {u'<', u'>', u' ', u'"', u'\'', u'&'};
    quint32 seed = 1;
    for (int n = 0; n < 20000; ++n) {
        QString text;
        // A fixed linear congruential generator gives the same 20000 texts on every run. The bits
        // above the lowest 16 pick a length from 0 to 13 and then each character.
        const int len = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 14;
        for (int k = 0; k < len; ++k)
            text += alphabet[((seed = seed * 1103515245 + 12345) >> 16) % alphabet.size()];
        for (const bool fold : {true, false}) {
            QString expected = text;
            // Replacing &amp; last keeps the ampersand it produces from starting a new entity,
            // which matches one-level decoding: "&amp;lt;" becomes "&lt;", not "<".
            for (int e = 0; e < 6; ++e)
                expected.replace(QString::fromUtf16(entities[e]), QString(QChar(chars[e])),
                                 fold ? Qt::CaseInsensitive : Qt::CaseSensitive);
            EXPECT_EQ(fold ? HtmlDecode(text) : HtmlDecodeW(text), expected) << text.toStdString();
        }
    }
}
