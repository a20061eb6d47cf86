/*
 * Exercises the DMS script engine end to end: each source is written to a temporary file,
 * compiled, then run with callback streams that collect what it writes, either on the test's
 * thread through Script::Run or on the engine's own thread through Start, Stop and Wait. The tests
 * check translation of the old dialect, output formatting, error reports with script line numbers,
 * the time limit and Stop against hostile scripts, and how byte text and decoded text behave in
 * string methods, URI functions, HTTP bodies and request headers served by a loopback server. The
 * DirectoryScript fixture runs scripts through TzelkNet's fetch steps for one directory entry,
 * whose stream data becomes the script's standard input, and then reads the channel list that the
 * script's output produced.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>

#include "core/uzelkConfig.h"
#include "core/uzelkScript.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Result of one Run: whether compilation succeeded, plus everything written to standard output and
// standard error; after a failed compile, err begins with the engine's compile error text.
struct Outcome {
    bool compiled = false;
    QString out;
    QString err;
};

// Fixture owning a temporary directory; each run's source is written there as test.dms,
// overwriting the previous one, before it is compiled.
class Script : public ::testing::Test {
protected:
    // Compiles and runs source on this thread; stdin gives whole lines.
    Outcome Run(const QByteArray& source, const QStringList& arguments = {}, QStringList input = {},
                int limitMs = 10'000) {
        // The engine receives its time limit here; the time-limit tests pass 300 so that an
        // endless script fails quickly.
        TzelkDMScript engine(limitMs);
        Outcome o;
        o.compiled = engine.Compile(dir.write(u"test.dms"_s, source));
        // A failed compile does not stop the call: Run below is still made, and anything it writes
        // to stderr is appended after the compile error.
        if (!o.compiled) o.err = engine.CompileError();
        TzelkScriptEngine::Io io;
        io.Stdout = [&](const QString& t) { o.out += t; };
        io.Stderr = [&](const QString& t) { o.err += t; };
        // Hands out the next whole line on each read, ignoring the size and flag arguments; it
        // returns false once the list is used up.
        io.Stdin = [&](QString& text, int, bool) {
            if (input.isEmpty()) return false;
            text = input.takeFirst();
            return true;
        };
        // Never set, so only the script itself or the time limit ends this run.
        const std::atomic<bool> stop{false};
        // Runs synchronously on this thread; the stream lambdas capture o and input by reference,
        // which is valid because both are locals that outlive the call.
        engine.Run(arguments, io, stop);
        return o;
    }

    // A script after head and what it writes to each stream.
    struct Expected {
        QByteArray source;
        QString out;
        QString err;
    };
    // Runs each case with head prepended and the same arguments and input, and compares both
    // streams exactly; the case's source is attached to each failure so it can be identified.
    void ExpectEach(std::initializer_list<Expected> cases, const QByteArray& head = {},
                    const QStringList& arguments = {}, const QStringList& input = {}) {
        for (const Expected& c : cases) {
            // Run takes input by value, so every case starts with the full list of lines rather
            // than what an earlier case left.
            const Outcome o = Run(head + c.source, arguments, input);
            EXPECT_EQ(o.out, c.out) << c.source.toStdString();
            EXPECT_EQ(o.err, c.err) << c.source.toStdString();
        }
    }

    // A new directory for each test, so files written in one test never reach another.
    TestTempDir dir;
};

}  // namespace

// Translation must keep the line count so that line numbers in errors match the script as written:
// single-quoted strings become double-quoted, with backslashes doubled and inner double quotes
// escaped; \n inside double-quoted strings and regex literals becomes \r\n; an unknown escape such
// as \d is doubled; and a bare catch name gets parentheses. Divisions, comments and catches that
// already have parentheses stay as they are.
TEST_F(Script, OldDialectBecomesStandardLineForLine) {
    struct Case {
        QString dms;
        QString js;
    };
    const Case cases[] = {
        {uR"(x = 'c:\dir\';)"_s, uR"(x = "c:\\dir\\";)"_s},
        {uR"(x = 'say "hi"';)"_s, uR"(x = "say \"hi\"";)"_s},
        {uR"(x = "a\nb\t\"\\";)"_s, uR"(x = "a\r\nb\t\"\\";)"_s},
        {uR"(x = "c:\dir";)"_s, uR"(x = "c:\\dir";)"_s},
        {uR"(r = /a\nb[/]\//g;)"_s, uR"(r = /a\r\nb[/]\//g;)"_s},
        {u"x = a / b / c;"_s, u"x = a / b / c;"_s},
        {u"x = (a) / 2; return /'/.test(s);"_s, u"x = (a) / 2; return /'/.test(s);"_s},
        {u"try { f() } catch e { g(e) }"_s, u"try { f() } catch (e) { g(e) }"_s},
        {u"try { f() } catch (e) { }"_s, u"try { f() } catch (e) { }"_s},
        {u"// it's 'x' \\n\n/* don't */ y"_s, u"// it's 'x' \\n\n/* don't */ y"_s},
        {u"s = 'one\ntwo'"_s, u"s = \"one\ntwo\""_s},
    };
    for (const Case& c : cases) {
        const QString js = TzelkDMScript::TranslateSource(c.dms);
        EXPECT_EQ(js, c.js) << c.dms.toStdString();
        // The last case has a real newline inside a single-quoted string, and it must still be
        // there after translation.
        EXPECT_EQ(js.count(u'\n'), c.dms.count(u'\n'));
    }
}

// exit(3) inside try is not handled by the catch, and it ends the script: neither caught nor after
// is printed, and err stays empty, so exit is not reported as an error.
TEST_F(Script, OutputFunctionsArgumentsAndExit) {
    const Outcome o =
        Run("print('a', 1, true); write('-');\n"
            "println(); println('x', 'y');\n"
            "printf('[%5s|%-3d|%.3f|%x|%.3d%%]', 'ab', 7, 2.5, 255, 5); printfln('');\n"
            "writeln(format('%s=%d', 'n', 3.9), sprintf('%2:s %0:s %s', 'a', 'b', 'c'));\n"
            "WScript.Echo('e', WScript.Arguments.length, WScript.Arguments.Item(1));\n"
            "WScript.StdOut.WriteLine(Global.arguments[0] + arguments.join('/'));\n"
            "function f() { return Global.arguments.length; } println(f());\n"
            "try { exit(3); } catch (e) { println('caught'); }\n"
            "println('after');\n",
            {u"p"_s, u"q"_s});
    EXPECT_TRUE(o.compiled) << o.err.toStdString();
    EXPECT_EQ(o.err, QString());
    // Trace: print joins its arguments with nothing between them, so a1true; println() with no
    // arguments writes nothing; println('x','y') ends each argument with \r\n; %5s pads ab to
    // three spaces plus ab, %-3d gives 7 and two spaces, %x gives FF and %.3d gives 005; %d of 3.9
    // gives 3; %2:s takes c, %0:s takes a, and the bare %s then takes b. Echo separates its
    // arguments with spaces. Global.arguments inside f still gives the script's two arguments.
    EXPECT_EQ(o.out,
              u"a1true-x\r\ny\r\n[   ab|7  |2.500|FF|005%]\r\nn=3\r\nc a b\r\n"
              u"e 2 q\r\npp/q\r\n2\r\n"_s);
}

TEST_F(Script, ErrorsGoToStandardErrorWithTheirLine) {
    struct Case {
        QByteArray source;
        bool compiles;
        QString err;
    };
    // Host objects for files, processes, clipboard and ini access all throw "is not available to
    // scripts" at the line that uses them; alert and WScript.StdErr write to standard error
    // without a line prefix.
    const Case cases[] = {
        {"println('ok');\n\nnull.x;\n", true,
         u"Exception: TypeError(3) => Cannot read property 'x' of null\r\n"_s},
        {"throw 'plain';\n", true, u"Exception: Error(1) => plain\r\n"_s},
        // Values that are not error objects are reported where they were thrown.
        {"\n\nthrow 42;\n", true, u"Exception: Error(3) => 42\r\n"_s},
        {"function f() {\n  throw {code: 1};\n}\nf();\n", true,
         u"Exception: Error(2) => [object Object]\r\n"_s},
        {"[1].forEach(function () {\n  throw undefined;\n});\n", true,
         u"Exception: Error(2) => undefined\r\n"_s},
        {"try { throw 'a'; } catch (e) {\n\n  throw e + 'b';\n}\n", true,
         u"Exception: Error(3) => ab\r\n"_s},
        {"'abc'.replace(/b/, function () {\n  throw 'in a callback';\n});\n", true,
         u"Exception: Error(2) => in a callback\r\n"_s},
        {"\ndecodeURIComponent('%93%F');\n", true,
         u"Exception: URIError(2) => malformed URI sequence\r\n"_s},
        // Byte text in what is thrown is decoded as the streams decode it.
        {"\nthrow '日本×'.toUTF8();\n", true, u"Exception: Error(2) => 日本×\r\n"_s},
        {"throw new Error(Base64.decode('k/qWe4F+'));\n", true,
         u"Exception: Error(1) => 日本×\r\n"_s},
        {"var a = 1;\nclass X { }\n foo(;\n", false, u"SyntaxError: Line(3) => "_s},
        // Closing the wrapper more often than it opens runs nothing while checking.
        {"})}); for (;;) {} (function(){(function(){", false, u"SyntaxError: Line(1) => "_s},
        {"var a = 1;\n\nvar f = new File('x');\n", true,
         u"Exception: Error(3) => File is not available to scripts\r\n"_s},
        {"\nWin32.winExec('calc', 1);\n", true,
         u"Exception: Error(2) => Win32 is not available to scripts\r\n"_s},
        {"function f() {\n  println(Clipboard.text);\n}\nf();\n", true,
         u"Exception: Error(2) => Clipboard is not available to scripts\r\n"_s},
        {"\n\n\nIni.x = 1;\n", true,
         u"Exception: Error(4) => Ini is not available to scripts\r\n"_s},
        {"alert('look');\n", true, u"look\r\n"_s},
        {"WScript.StdErr.Write('bad');\n", true, u"bad"_s},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.source);
        EXPECT_EQ(o.compiled, c.compiles) << c.source.toStdString();
        // Only a prefix is compared, so a syntax error must match only up to its line number and
        // not the parser's message.
        EXPECT_TRUE(o.err.startsWith(c.err)) << o.err.toStdString();
    }
    TzelkDMScript engine;
    // A script file that does not exist fails to compile.
    EXPECT_FALSE(engine.Compile(dir.file(u"missing.dms"_s)));
}

// Each script must end well within 5 s under a 300 ms limit, whether it busy-loops, calls
// sleep(60000), or starts a second endless loop in the catch of the first.
TEST_F(Script, EndlessScriptsAreStoppedByTheTimeLimit) {
    for (const QByteArray& source : {QByteArray("while (true) {}"), QByteArray("sleep(60000);"),
                                     QByteArray("try { for (;;) ; } catch (e) { for (;;) ; }")}) {
        QElapsedTimer t;
        t.start();
        const Outcome o = Run(source, {}, {}, 300);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(o.err.startsWith(u"Exception: Timeout(0) => "_s)) << o.err.toStdString();
    }
}

// Hostile scripts: each says "in" once it is where it would run for ever.
// Every step that runs script code counts against the limit and heeds the
// stop, also those after the script's own code has thrown.
const QByteArray kEndlessScripts[] = {
    // Closes the wrapper the program runs in, so its loop is top-level code.
    "}); println('in'); while (true) {} (function(){",
    "throw { toString: function () { println('in'); while (true) {} } };",
    "throw { get message() { println('in'); while (true) {} } };",
    "throw { message: { toString: function () { println('in'); for (;;) {} } } };",
    "throw Object.defineProperty({}, 'name', { get: function () { println('in'); for (;;) {} } });",
    "throw new Proxy(new Error('x'), { has: function () { println('in'); for (;;) {} } });",
    // The engine's own error, whose prototype the script has changed.
    "Object.defineProperty(TypeError.prototype, 'name',\n"
    "  { get: function () { println('in'); for (;;) {} } });\nnull.x;",
};

// Each script must print in exactly once, which shows it reached its endless step, and must then
// fail with the timeout instead of hanging or running the step a second time.
TEST_F(Script, EveryStepOfAHostileScriptKeepsToTheTimeLimit) {
    for (const QByteArray& source : kEndlessScripts) {
        const Outcome o = Run(source, {}, {}, 300);
        EXPECT_TRUE(o.compiled) << source.toStdString();
        EXPECT_EQ(o.out, u"in\r\n"_s) << source.toStdString();
        EXPECT_TRUE(o.err.startsWith(u"Exception: Timeout(0) => "_s))
            << source.toStdString() << ": " << o.err.toStdString();
    }
}

// The same scripts on the engine's own thread, ended by Stop instead of the limit; m guards out
// and err because the callbacks run on that thread while this one waits.
TEST_F(Script, StopEndsEveryStepOfAHostileScript) {
    for (const QByteArray& source : kEndlessScripts) {
        TzelkDMScript engine;
        // A fresh engine for each script, so Stop on one run cannot affect the next.
        ASSERT_TRUE(engine.Compile(dir.write(u"hostile.dms"_s, source))) << source.toStdString();
        std::mutex m;
        std::condition_variable inside;
        QString out, err;
        TzelkScriptEngine::Io io;
        // Notifies under the lock after every write, so the wait below wakes as soon as in
        // arrives.
        io.Stdout = [&](const QString& t) {
            std::lock_guard lock(m);
            out += t;
            inside.notify_all();
        };
        io.Stderr = [&](const QString& t) {
            std::lock_guard lock(m);
            err += t;
        };
        // Start returns at once and the script then runs on the engine's thread.
        ASSERT_TRUE(engine.Start({}, io));
        {
            std::unique_lock lock(m);
            // Waits in 20 ms slices until some output appears, but also leaves once the engine is
            // no longer running, so a script that ends early cannot block the test.
            while (!inside.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return !out.isEmpty();
            }) && engine.Running()) {
            }
        }
        // Stop comes only after in was printed, so it hits the endless step; Wait joins the thread
        // before the collected strings are read under the lock.
        engine.Stop();
        engine.Wait();
        std::lock_guard lock(m);
        EXPECT_EQ(out, u"in\r\n"_s) << source.toStdString();
        EXPECT_EQ(err, u"Exception: Abort(0) => スクリプトを止めました\r\n"_s)
            << source.toStdString();
    }
}

// Also covers the output of an empty for-in loop, which shows that the methods added to objects,
// such as hasKey, are not enumerated.
TEST_F(Script, StringExtensionsAndConversions) {
    const Outcome o =
        Run("println(' a '.trimLeft() + '|' + ' a '.trimRight() + '|' + 'ab'.multiply(3) + "
            "'abc'.reverse());\n"
            "println('Ab1 ｶﾞｯﾂﾎﾟｰｽﾞ'.toZenkaku());\n"
            "println('Ａｂ１　ガッツポーズ'.toHankaku());\n"
            "println('カタカナ'.toHiragana() + 'ひらがな'.toKatakana());\n"
            "println('日本語ab'.sizeOf(), '日本'.toEUC().length, '日本'.toEUC().fromEUCtoSJIS());\n"
            "println('日本'.toJIS().fromJIStoSJIS(), '日本'.toUTF8().length, "
            "'日本'.toUTF8().fromUTF8toSJIS());\n"
            "println(Base64.encode('abc'), Base64.decode('YWJj'));\n"
            "'x1 y2'.replace(/([a-z])(\\d)/g, '$2'); println(RegExp.$1 + RegExp.lastMatch);\n"
            "/b(c)/.exec('abcd'); println(RegExp.$1 + RegExp.leftContext + RegExp.rightContext);\n"
            "println('aXbx'.replace('x', 'gi', '-'));\n"
            "var o = {k: 1}; println(o.hasKey('k'), o.getKeys().length, o.removeKey('k'), "
            "o.hasKey('k'));\n"
            "var a = [1]; a.add(2); a.delete(0); println(a.join());\n"
            "var s = new Strings(); s.add('x'); s.add('y'); print(s.text);\n"
            "var b = new StringBuffer('a'); b.append('b', 'c'); println(b.toString(), b.length);\n"
            "for (var k in {}) println(k);\n");
    EXPECT_EQ(o.err, QString());
    // Trace: 'ab'.multiply(3) is ababab; '日本語ab'.sizeOf() is 8, two for each of the three wide
    // characters and one for each letter; toEUC makes two bytes per kanji (4) and toUTF8 three
    // (6). After the global replace, RegExp.$1 is y and lastMatch is y2; after exec, $1 is c with
    // leftContext a and rightContext d. replace('x','gi','-') applies the flags, so both X and x
    // change. The array [1] becomes [1,2] and then [2].
    EXPECT_EQ(o.out,
              u"a | a|abababcba\r\n"
              u"Ａｂ１　ガッツポーズ\r\n"
              u"Ab1 ｶﾞｯﾂﾎﾟｰｽﾞ\r\n"
              u"かたかなヒラガナ\r\n"
              u"8\r\n4\r\n日本\r\n"
              u"日本\r\n6\r\n日本\r\n"
              u"YWJj\r\nabc\r\n"
              u"yy2\r\n"
              u"cad\r\n"
              u"a-b-\r\n"
              u"true\r\n1\r\ntrue\r\nfalse\r\n"
              u"2\r\n"
              u"x\r\ny\r\n"
              u"abc\r\n3\r\n"_s);
}

// HTTP requests from scripts go through the program's client against a loopback server, which is
// started before any request and serves three paths.
TEST_F(Script, HttpThroughTheProgramsClient) {
    LoopbackServer server;
    // Echoes the request's X-Ask value back as X-Seen and sets a cookie, so headers can be checked
    // in both directions.
    server.Http().Get("/page", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Seen", req.get_header_value("X-Ask"));
        res.set_header("Set-Cookie", "id=1");
        // A six-byte body, which the script sees as a string of length 6 until it is converted.
        res.set_content("\xe6\x97\xa5\xe6\x9c\xac", "text/plain");
    });
    server.Http().Post("/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.body, "text/plain");
    });
    // A 404 makes get throw; the script catches it here, and the last run below leaves it
    // uncaught.
    server.Http().Get("/gone",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    ASSERT_TRUE(server.Start());
    const QString base = server.Url();
    // responseHeader is read with a lower-case key and also exposes code and cookie; HTTP is used
    // with new, as a static call, and as a plain function call, and a file URL must throw.
    const Outcome o =
        Run("var h = new HTTP(); h.requestHeader = {'X-Ask': 'q'};\n"
            "var body = h.get(arguments[0] + '/page');\n"
            "println(body.length, body.fromUTF8toSJIS(), h.responseHeader.code, "
            "h.responseHeader['x-seen'], h.responseHeader.cookie);\n"
            "print(body); println();\n"
            "println(HTTP.post(arguments[0] + '/form', 'a=1'));\n"
            "try { HTTP().get(arguments[0] + '/gone'); } catch (e) { println('404 thrown'); }\n"
            "try { HTTP.get('file:///etc/hostname'); } catch (e) { println('no files'); }\n",
            {base});
    // The unconverted body printed by print(body) is decoded only on its way to the output, so it
    // comes out as the same text that fromUTF8toSJIS gives.
    EXPECT_EQ(o.err, QString());
    // Bytes printed as they came are decoded when they reach the output.
    EXPECT_EQ(o.out,
              u"6\r\n日本\r\n200\r\nq\r\nid=1\r\n日本got a=1\r\n404 thrown\r\nno files\r\n"_s);
    // An uncaught failure names the script's line, not the host's.
    const Outcome gone = Run("\nHTTP.get(arguments[0] + '/gone');\n", {base});
    EXPECT_TRUE(gone.err.startsWith(u"Exception: Error(2) => "_s)) << gone.err.toStdString();
}

// Text that is not byte text keeps every character through the Japanese conversions: width
// conversion changes only the characters it knows, such as the letters and ¥, and leaves ×, °, ½
// and é alone. From the expectations, é, ¥ and ½ count one in sizeOf and × and ° count two, so the
// input line é×¥°½ gives 1+2+1+2+1 = 7, while its UTF-8 form is two bytes each, 10.
TEST_F(Script, TextStaysTextInEveryMethodAndStream) {
    // The single input line serves only the readln case; because each case is a separate run, the
    // other cases never read it.
    ExpectEach(
        {
            {"println('Caf' + String.fromCharCode(0xE9));", u"Café\r\n"_s, {}},
            {"print('é'); print('¥'); println('½');", u"é¥½\r\n"_s, {}},
            {"println('A×B'.toZenkaku(), '¥100'.toZenkaku(), 'Café'.toHankaku(), '°'.toHiragana(), "
             "'½'.toKatakana(), '￥１'.toHankaku());",
             u"Ａ×Ｂ\r\n￥１００\r\nCafé\r\n°\r\n½\r\n¥1\r\n"_s,
             {}},
            // Decoding conversions leave text alone.
            {"var t = 'é×¥°½';\n"
             "println(t.toSJIS() + t.fromUTF8toSJIS() + t.fromEUCtoSJIS() + t.fromJIStoSJIS());",
             u"é×¥°½é×¥°½é×¥°½é×¥°½\r\n"_s,
             {}},
            {"println('×°'.sizeOf(), 'Café'.sizeOf(), '½'.sizeOf(), '×°'.toEUC().length, "
             "'×°'.toEUC().fromEUCtoSJIS(), 'é½'.toUTF8().length, 'é½'.toUTF8().fromUTF8toSJIS(), "
             "'×°'.toJIS().fromJIStoSJIS(), Base64.encode('×'));",
             u"4\r\n4\r\n1\r\n4\r\n×°\r\n4\r\né½\r\n×°\r\ngX4=\r\n"_s,
             {}},
            // What the other side lacks is marked, and the rest stays whole.
            {"var E = String.fromCharCode(27);\n"
             "println('×½'.toJIS().fromJIStoSJIS(), '½𝄞×'.toEUC().fromEUCtoSJIS(), "
             "Base64.decode('Yf9i').fromEUCtoSJIS(), '日本'.toJIS() == E + '$BF|K\\' + E + '(B');",
             u"×?\r\n??×\r\na\uFFFDb\r\ntrue\r\n"_s,
             {}},
            {"var l = readln(); println(l, l.toZenkaku(), l.sizeOf(), l.toUTF8().length);",
             u"é×¥°½\r\né×￥°½\r\n7\r\n10\r\n"_s,
             {}},
            {"WScript.StdOut.Write('×'); WScript.StdErr.WriteLine('°'); alert('½');", u"×"_s,
             u"°\r\n½\r\n"_s},
        },
        {}, {}, {u"é×¥°½"_s});
}

// The bodies stay bytes: s.length and s.sizeOf() are both 12, the byte count, and toSJIS decodes
// them to seven characters; t's 18 UTF-8 bytes decode to 9 characters. Bytes, literals and decoded
// text can be joined in one string or one print call, and each part still reaches the output
// correctly.
TEST_F(Script, BodiesAreBytesUntilConvertedAndMixWithText) {
    // "abソ日本×°" in Shift-JIS: the trail bytes of ソ and × are ASCII.
    const std::string sjis = "ab\x83\x5c\x93\xfa\x96\x7b\x81\x7e\x81\x8b";
    const std::string utf8 = "ab日本é×¥°½";
    LoopbackServer server;
    // The handlers capture sjis and utf8 by reference; both are declared before server, so they
    // outlive it.
    server.Http().Get("/sjis", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(sjis, "text/plain");
    });
    server.Http().Get("/utf8", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(utf8, "text/plain");
    });
    server.Http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/octet-stream");
    });
    // Returns the query value k, as the server parsed it, as raw bytes, which shows what the
    // client put into the URL for byte text.
    server.Http().Get("/query", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("k"), "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    // Each case is a separate run, so each one fetches both bodies again before its own code.
    const QByteArray head =
        "var s = HTTP.get(arguments[0] + '/sjis'), t = HTTP.get(arguments[0] + '/utf8');\n";
    // The server's URL is the script's only argument, which head reads as arguments[0].
    ExpectEach(
        {
            {"print(s); println('×');", u"abソ日本×°×\r\n"_s, {}},
            {"print(t); println('½');", u"ab日本é×¥°½½\r\n"_s, {}},
            {"println(s.toSJIS() + 'é');", u"abソ日本×°é\r\n"_s, {}},
            {"println(t.fromUTF8toSJIS() + '|Caf' + String.fromCharCode(0xE9));",
             u"ab日本é×¥°½|Café\r\n"_s,
             {}},
            {"println(s.length, s.sizeOf(), s.toSJIS().length, t.length, t.sizeOf(), "
             "t.fromUTF8toSJIS().length);",
             u"12\r\n12\r\n7\r\n18\r\n18\r\n9\r\n"_s,
             {}},
            // Bytes, literals and decoded text in one string and one output.
            {"print(s, '×', t, '|', 'é'); println(s.toSJIS() + '½' + t.fromUTF8toSJIS());",
             u"abソ日本×°×ab日本é×¥°½|éabソ日本×°½ab日本é×¥°½\r\n"_s,
             {}},
            {"println(s.toZenkaku(), t.fromUTF8toSJIS().toZenkaku(), s.toEUC().fromEUCtoSJIS(), "
             "s.toJIS().fromJIStoSJIS(), s.toUTF8().fromUTF8toSJIS(), "
             "t.fromUTF8toSJIS().toUTF8() == t);",
             u"ａｂソ日本×°\r\nａｂ日本é×￥°½\r\nabソ日本×°\r\nabソ日本×°\r\nabソ日本×°\r\ntrue\r\n"_s,
             {}},
            {"println(Base64.encode(s)); print(Base64.decode(Base64.encode(t))); println('é');",
             QString::fromLatin1(QByteArray::fromStdString(sjis).toBase64()) +
                 u"\r\nab日本é×¥°½é\r\n"_s,
             {}},
            {"print(HTTP.post(arguments[0] + '/echo', s)); println('×');",
             u"abソ日本×°×\r\n"_s,
             {}},
            {"print(HTTP.get(arguments[0] + '/query?k=' + t)); println('×');",
             u"ab日本é×¥°½×\r\n"_s,
             {}},
            {"WScript.StdErr.Write(s); WScript.StdErr.Write('×');", {}, u"abソ日本×°×"_s},
        },
        head, {server.Url()});
}

// Byte text is escaped as one %XX per byte, while text is escaped by each function's standard
// rule: encodeURIComponent escapes space, slash, ?, # and @; encodeURI keeps /?#@; and escape
// keeps / * @ but escapes ~, ? and #. In text, é gives %C3%A9 from the URI functions but %E9 from
// escape, and あ gives %u3042. Decoding reverses this: valid UTF-8 runs become text, and each other
// escaped byte becomes the code 0xDC00 plus that byte, as 0x82 turning into dc82.
TEST_F(Script, ByteTextMeetsTheStandardFunctions) {
    // b: "a b/?#~*@日本" in EUC-JP; j: "日本" in Shift-JIS; both byte text.
    const QByteArray head =
        "var b = 'a b/?#~*@日本'.toEUC(), j = Base64.decode('k/qWew==');\n"
        "function name(f, s) { try { return f(s); } catch (e) { return e.name; } }\n";
    // name returns the error's name instead of letting it end the run, so a URIError can be
    // printed as a value.
    ExpectEach(
        {
            // One %XX a carried byte; ASCII follows each function's own rule.
            {"println(encodeURIComponent('日本'.toEUC()), encodeURIComponent(j));",
             u"%C6%FC%CB%DC\r\n%93%FA%96%7B\r\n"_s,
             {}},
            {"println(encodeURIComponent(b), encodeURI(b), escape(b));",
             u"a%20b%2F%3F%23~*%40%C6%FC%CB%DC\r\na%20b/?#~*@%C6%FC%CB%DC\r\n"
             u"a%20b/%3F%23%7E*@%C6%FC%CB%DC\r\n"_s,
             {}},
            {"println(encodeURIComponent('日本'.toUTF8()), escape('é'.toUTF8()));",
             u"%E6%97%A5%E6%9C%AC\r\n%C3%A9\r\n"_s,
             {}},
            // Text keeps the standard behaviour, also beside bytes.
            {"var m = 'é' + j + 'あ/';\n"
             "println(encodeURIComponent(m), encodeURI(m), escape(m));",
             u"%C3%A9%93%FA%96%7B%E3%81%82%2F\r\n%C3%A9%93%FA%96%7B%E3%81%82/\r\n"
             u"%E9%93%FA%96%7B%u3042/\r\n"_s,
             {}},
            // A pair whose low half lies where carried bytes do is text.
            {"var p = String.fromCharCode(0xD83D, 0xDC80), h = String.fromCharCode(0xD800);\n"
             "println(encodeURIComponent(p + j), escape(p + j), name(encodeURIComponent, h + 'x' + "
             "j), "
             "(p + 'a' + j).toUpperCase() == p + 'A' + j, encodeURIComponent(), escape(1.5));",
             u"%F0%9F%92%80%93%FA%96%7B\r\n%uD83D%uDC80%93%FA%96%7B\r\nURIError\r\ntrue\r\n"
             u"undefined\r\n1.5\r\n"_s,
             {}},
            // Escapes that are no UTF-8 come back as the bytes they stand for.
            {"println(decodeURIComponent(encodeURIComponent(b)) == b, decodeURI(encodeURI(b)) == "
             "b, "
             "decodeURIComponent(encodeURIComponent(j)) == j);",
             u"true\r\ntrue\r\ntrue\r\n"_s,
             {}},
            {"print(decodeURIComponent('%93%FA%96%7B'), '|', decodeURI('%2F%93%FA%96%7B%41'), '|',"
             " decodeURIComponent('%93%FA%96%7B').toSJIS() == '日本'); println('');",
             u"日本|%2F日本A|true\r\n"_s,
             {}},
            // A change of case keeps the carried bytes.
            {"var u = ('é' + j + 'x').toUpperCase();\n"
             "print(u, '|', ('X' + j).toLocaleLowerCase(), '|', ('x' + j).toLocaleUpperCase(), "
             "b.toUpperCase().toLowerCase() == b); println('');",
             u"É日本X|x日本|X日本true\r\n"_s,
             {}},
            {"println(decodeURIComponent('%E6%97%A5%20') == '日 ', name(decodeURIComponent, '%zz'),"
             " name(decodeURI, '%93%F'), decodeURIComponent('é%41'));",
             u"true\r\nURIError\r\nURIError\r\néA\r\n"_s,
             {}},
            // Each escaped character that is UTF-8 is text, each other escape a byte.
            {"function codes(s) { var c = [];\n"
             "  for (var i = 0; i < s.length; i++) c.push(s.charCodeAt(i).toString(16));\n"
             "  return c.join(' '); }\n"
             "println(codes(decodeURIComponent('%E3%81%82%82')),"
             " codes(decodeURI('%93%E3%81%82%FA%2F%41')),"
             " codes(decodeURIComponent('%E3%81x%F0%9F%92%80')),"
             " codes(decodeURIComponent('%ED%A0%80%C3')));",
             u"3042 dc82\r\ndc93 3042 dcfa 25 32 46 41\r\ndce3 dc81 78 d83d dc80\r\n"
             u"dced dca0 dc80 dcc3\r\n"_s,
             {}},
        },
        head);
}

// Header values follow the same rule as bodies: byte text sends its bytes unchanged, text is sent
// as UTF-8, and a mixed value sends each part by its own rule.
TEST_F(Script, RequestHeaderValuesSendTheirBytes) {
    LoopbackServer server;
    std::mutex m;
    std::map<std::string, std::string> seen;
    // The handler runs on the server's thread, so seen is written and later read under m.
    server.Http().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        for (const char* name : {"X-Bytes", "X-Text", "X-Mixed"})
            seen[name] = req.get_header_value(name);
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    // The script prints the response body, so an ok line also shows that the request succeeded.
    const Outcome o =
        Run("var h = new HTTP();\n"
            "h.requestHeader = {'X-Bytes': Base64.decode('k/qWew=='), 'X-Text': 'é×', "
            "'X-Mixed': 'a ' + '日本'.toEUC() + ' é'};\n"
            "println(h.get(arguments[0]));\n",
            {server.Url(u"/"_s)});
    EXPECT_EQ(o.err, QString());
    EXPECT_EQ(o.out, u"ok\r\n"_s);
    std::lock_guard lock(m);
    // Compared as raw byte strings, because the header values are expected to be the exact bytes
    // and not text.
    EXPECT_EQ(seen["X-Bytes"], "\x93\xfa\x96\x7b");
    EXPECT_EQ(seen["X-Text"], "é×");
    EXPECT_EQ(seen["X-Mixed"], "a \xc6\xfc\xcb\xdc é");
}

// Start runs the script on its own thread: while it runs, a second Start and Recreate both fail,
// and after Stop and Wait, Running is false and Recreate succeeds.
TEST_F(Script, StartRunsOnAThreadOfItsOwnUntilStopped) {
    TzelkDMScript engine;
    ASSERT_TRUE(engine.Compile(dir.write(u"loop.dms"_s, "println(arguments.length); for (;;) ;")));
    QString out;
    std::mutex m;
    TzelkScriptEngine::Io io;
    io.Stdout = [&](const QString& t) {
        std::lock_guard lock(m);
        out += t;
    };
    ASSERT_TRUE(engine.Start({}, io));
    EXPECT_TRUE(engine.Running());
    // A second Start while the first run is still going must be refused.
    EXPECT_FALSE(engine.Start({}, io));
    EXPECT_FALSE(engine.Recreate());
    // Stop only once the script is inside its loop: a loaded machine may
    // take its time to start the thread.
    for (int waited = 0; waited < 20'000; waited += 10) {
        {
            std::lock_guard lock(m);
            if (!out.isEmpty()) break;
        }
        QThread::msleep(10);
    }
    // Stop only asks the thread to end; Wait returns after it has ended, and only then are Running
    // and Recreate checked.
    engine.Stop();
    engine.Wait();
    EXPECT_FALSE(engine.Running());
    EXPECT_TRUE(engine.Recreate());
    std::lock_guard lock(m);
    // With no arguments, arguments.length is 0; the loop that follows never prints.
    EXPECT_EQ(out, u"0\r\n"_s);
}

namespace {

// Directory scripts as the fetch engine runs them.
class DirectoryScript : public ::testing::Test {
protected:
    // The ini path is never written, so Load leaves every default; the lambda is the font source.
    // One enabled directory entry is added with a fixed URL, a title and two channel types.
    DirectoryScript() : setting(dir.file(u"zelk2.ini"_s), [] { return TzelkFont{u"Sans"_s, 9}; }) {
        setting.Load();
        auto owned = std::make_unique<TzelkYpItem>();
        // yp points into setting.YpList, which owns the item; the pointer is valid as long as the
        // list keeps that entry.
        yp = owned.get();
        yp->Url = u"http://127.0.0.1:1/yp/"_s;
        yp->Title = u"YP"_s;
        yp->ChType = u"wmv|raw"_s;
        yp->Enabled = true;
        setting.YpList.Add(std::move(owned));
    }

    // One whole run with the directory script, its steps on this thread;
    // input arrives as the data of the directory's stream. Returns the
    // error texts.
    QString Fetch(const QByteArray& source, const QStringList& input = {}, int limitMs = 10'000) {
        // Each call builds a new TzelkNet from setting, with a script factory that uses this
        // call's time limit, so no state carries over between runs.
        TzelkNetOptions options;
        options.Script = TzelkDMScriptFactory(limitMs);
        net = std::make_unique<TzelkNet>(setting, std::move(options));
        net->Reload();
        net->SetManual(true);
        QString errors;
        net->OnError = [&](TzelkNet*, const QString& e) { errors += e; };
        yp->Script = dir.write(u"filter.dms"_s, source);
        yp->PCRawHandle.reset();
        // Without input the entry has no stream, and the script sees arguments[8] as False; with
        // input the lines are joined with \r\n and encoded as UTF-8 to form the stream's data.
        if (!input.isEmpty()) {
            auto stream = std::make_shared<Stream>();
            stream->data = input.join(u"\r\n"_s).toUtf8();
            yp->PCRawHandle = stream;
            // Set to 1, while the stream itself reports an update time of 2.
            yp->PCRawUpdateTime = 1;
        }
        // Never set, so nothing stops the run from outside.
        const TzelkNet::StopFlag stop{false};
        // The three steps of one fetch run in this order on this thread instead of on a worker;
        // processEvents then handles the events they posted before the collected errors are
        // returned.
        net->JvThreadBegin();
        net->JvThreadExecute(stop);
        net->JvThreadFinish();
        QCoreApplication::processEvents();
        return errors;
    }

    // Stream stub that returns the same data on every read, with no error and an update time of 2.
    struct Stream : TzelkPCRawStream {
        QByteArray data;
        int GetLastError() override { return 0; }
        int GetUpdateTime() override { return 2; }
        std::optional<QByteArray> GetData() override { return data; }
    };

    // Names of the channels the last fetch left in the entry's list, in list order.
    QStringList Names() const {
        QStringList out;
        for (const TzelkChItem* c : yp->ChList.Items())
            out << c->Name;
        return out;
    }

    // Builds one index line: the given name followed by a fixed set of <>-separated fields, so
    // that a script printing it yields a channel with that name.
    static QString Line(const QString& name) {
        return name +
               u"<>A0000000000000000000000000000001<><><><><>1<>1<>30<>WMV<><><><><><><><><>0"_s;
    }

    TestTempDir dir;
    TzelkSetting setting;
    TzelkYpItem* yp = nullptr;
    std::unique_ptr<TzelkNet> net;
};

}  // namespace

// Trace: the data is one\r\ntwo\r\nthree; read(5) takes one plus its line end, five characters;
// readln takes two without its line end; read(-1) takes the rest, three, with a line end; after
// that, readln and read both return empty strings. arguments[8] is True when there is input.
TEST_F(DirectoryScript, StandardInputServesLinesCountsAndTheRest) {
    const QString error = Fetch(
        "print('[' + read(5) + ']');\n"
        "print('[' + readln() + ']');\n"
        "print('[' + read(-1) + ']');\n"
        "print('[' + readln() + '][' + read() + ']' + arguments[8]);\n",
        {u"one"_s, u"two"_s, u"three"_s});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // ScriptStdout holds everything the script printed, separate from the channel list built from
    // it.
    EXPECT_EQ(net->ScriptStdout, u"[one\r\n][two][three\r\n][][]True"_s);
    // Without input, arguments[8] is False and readln returns an empty string at once.
    Fetch("print(arguments[8], readln() == '');");
    EXPECT_EQ(net->ScriptStdout, u"Falsetrue"_s);
}

// The old dialect runs inside the fetch engine: 'c:\yp\' is six characters long, a top-level
// return is allowed, and a bare catch e with continue skips the line named skip. The empty fourth
// line ends the loop, so c is never read; never is printed, but since it is not an index line it
// produces no channel.
TEST_F(DirectoryScript, OldDialectFilterProducesTheIndex) {
    const QString error = Fetch(
        "var dir = 'c:\\yp\\';\n"
        "if (arguments[8] != \"True\") return;\n"
        "var line;\n"
        "while ((line = readln()) != '') {\n"
        "  var f = line.split('<>');\n"
        "  try { if (f[0] == 'skip') throw 'no'; } catch e { continue; }\n"
        "  f[0] = f[0] + '*' + dir.length;\n"
        "  println(f.join('<>'));\n"
        "}\n"
        "println('never');\n",
        {Line(u"a"_s), Line(u"skip"_s), Line(u"b"_s), {}, Line(u"c"_s)});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Only the printed index lines become channels, named with the suffix the script added.
    EXPECT_EQ(Names(), (QStringList{u"a*6"_s, u"b*6"_s}));

    // Without input the script returns at the top level: an empty list.
    EXPECT_TRUE(Fetch("if (arguments[8] != 'True') return;\nprintln('x');\n").isEmpty());
    EXPECT_TRUE(Names().isEmpty());
}

TEST_F(DirectoryScript, StreamTextAndLiteralsReachTheIndexAsWritten) {
    // With Utf2Sjis on, both a line read from the stream and a literal in the script reach the
    // channel names unchanged.
    yp->Utf2Sjis = true;
    const QString error =
        Fetch("println(readln()); println('" + Line(u"¥½°"_s).toUtf8() + "');", {Line(u"Café×"_s)});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(Names(), (QStringList{u"Café×"_s, u"¥½°"_s}));
}

// Each case fails the directory in its own way: a write to stderr, which counts even after a valid
// line was printed, a timeout, including one from code outside the wrapper, a compile error, or an
// uncaught throw of byte text.
TEST_F(DirectoryScript, StandardErrorOrTheTimeLimitFailsTheDirectory) {
    struct Case {
        QByteArray source;
        QString detail;
    };
    const Case cases[] = {
        {"println('" + Line(u"full"_s).toUtf8() + "'); WScript.StdErr.Write('bad');", u"bad"_s},
        {"for (;;) {}", u"Exception: Timeout(0) => "_s},
        {"}); for (;;) {} (function(){", u"Exception: Timeout(0) => "_s},
        {"var x = 'open;\n", u"スクリプトコンパイルエラー"_s},
        {"\nthrow Base64.decode('k/qWe4F+');\n", u"Exception: Error(2) => 日本×"_s},
    };
    // A successful run first, so the cases can show that a failed run leaves this channel list
    // unchanged.
    Fetch("println('" + Line(u"kept"_s).toUtf8() + "');");
    for (const Case& c : cases) {
        // 300 ms is enough for the scripts that end on their own, and ends the endless ones
        // quickly.
        const QString error = Fetch(c.source, {}, 300);
        EXPECT_TRUE(error.contains(u"ダウンロードエラー\r\n詳細："_s + c.detail))
            << error.toStdString();
        // Even the first case, which printed a full index line before writing to stderr, must
        // leave only kept.
        EXPECT_EQ(Names(), (QStringList{u"kept"_s}));
    }
}

// The same script run by Start on the fetch worker; OnComplate marks the end of the run.
TEST_F(DirectoryScript, RunsOnTheFetchWorker) {
    TzelkNetOptions options;
    options.Script = TzelkDMScriptFactory();
    TzelkNet engine(setting, std::move(options));
    engine.Reload();
    bool done = false;
    engine.OnComplate = [&](TzelkNet*) { done = true; };
    yp->Script =
        dir.write(u"filter.dms"_s, "sleep(200); println('" + Line(u"worker"_s).toUtf8() + "');");
    // RecreateScriptEngine succeeds before Start, fails while the worker runs, and succeeds again
    // once the run has completed.
    EXPECT_TRUE(engine.RecreateScriptEngine());
    engine.Start();
    // sleep(200) in the script keeps the worker busy while this check is made.
    EXPECT_FALSE(engine.RecreateScriptEngine());
    // Processes events until the completion callback sets done; the assertion fails if that never
    // happens.
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    EXPECT_TRUE(engine.RecreateScriptEngine());
    EXPECT_EQ(Names(), (QStringList{u"worker"_s}));
}
