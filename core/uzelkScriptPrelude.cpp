// The script world, set up before each run. Written in the scripts' own
// language because most of it is small adapters over the host.
#include "core/uzelkScriptHost.h"

// Gives the source of one function expression, written in the scripts' own language, that takes
// the host, the global object and the argument list. It collects the script world's names in the
// object world and changes some String, Object and Array prototype members in place. Only at its
// end does it copy world's members onto the global object as writable, configurable,
// non-enumerable properties, and then it returns true. The host object is reached only through
// these closures. Because the C++ literal is raw, its backslashes and \r\n reach the script engine
// exactly as written.
QString TzelkScriptPrelude() {
    // In format, an explicit index moves the running argument counter, '*' takes a width or
    // precision from the next argument, and %u and %x add 2^32 to negatives. For example, '%5.1f'
    // of 3.14159 gives '  3.1', '%u' of -1 gives '4294967295' and '%n' of 1234.5 gives '1,234.50'.
    // The encoders write each run of carried bytes as %XX, so U+DC82 becomes %82. When the
    // standard decoder throws although every % starts two hex digits, escapes that are no UTF-8
    // come back as carried bytes. Each absent name is a Proxy: reads give the Proxy back, and
    // calls, writes and constructions throw.
    return QStringLiteral(R"js((function (host, G, args) {
'use strict';
var CRLF = '\r\n';
function def(o, name, f) {
    Object.defineProperty(o, name, {value: f, writable: true, configurable: true, enumerable: false});
}
function text(v) { return String(v); }
function joined(a, sep) {
    var s = '';
    for (var i = 0; i < a.length; i++) s += (i && sep ? sep : '') + text(a[i]);
    return s;
}
var exec = RegExp.prototype.exec, nativeReplace = String.prototype.replace,
    nativeSearch = String.prototype.search;

// ---- Formatting in the manner of the old engine: %[index:][-][width][.prec]type
function pad(s, width, left) {
    while (s.length < width) s = left ? s + ' ' : ' ' + s;
    return s;
}
function grouped(n, prec) {
    var parts = Math.abs(n).toFixed(prec).split('.');
    parts[0] = nativeReplace.call(parts[0], /\B(?=(\d{3})+(?!\d))/g, ',');
    return (n < 0 ? '-' : '') + parts.join('.');
}
function format(fmt) {
    var a = Array.prototype.slice.call(arguments, 1), next = 0;
    function take(width) {
        if (width === '*') return Number(a[next++]) | 0;
        return width === undefined ? undefined : Number(width);
    }
    return nativeReplace.call(text(fmt), /%(?:(\d+):)?(-)?(\d+|\*)?(?:\.(\d+|\*))?([dusefgnmpxX%])/g,
        function (all, index, left, width, prec, type) {
            if (type === '%') return '%';
            if (index !== undefined) next = Number(index);
            width = take(width);
            prec = take(prec);
            var v = a[next++], s, n = Number(v);
            switch (type.toLowerCase()) {
            case 'd': case 'u':
                n = Math.trunc(n) || 0;
                if (type === 'u' && n < 0) n += 4294967296;
                s = String(Math.abs(n));
                while (prec !== undefined && s.length < prec) s = '0' + s;
                s = (n < 0 ? '-' : '') + s;
                break;
            case 'x': case 'p':
                n = Math.trunc(n) || 0;
                s = (n < 0 ? n + 4294967296 : n).toString(16).toUpperCase();
                while (s.length < (type === 'p' ? 8 : prec || 0)) s = '0' + s;
                break;
            case 'f': s = (n || 0).toFixed(prec === undefined ? 2 : prec); break;
            case 'e': s = (n || 0).toExponential(prec === undefined ? 14 : Math.max(prec - 1, 0)).toUpperCase(); break;
            case 'g': s = String(prec === undefined ? n : Number((n || 0).toPrecision(prec || 1))); break;
            case 'n': case 'm': s = grouped(n || 0, prec === undefined ? 2 : prec); break;
            default:
                s = v === undefined ? '' : text(v);
                if (prec !== undefined) s = s.substring(0, prec);
            }
            return width ? pad(s, width, left) : s;
        });
}

// ---- Standard streams and the run
function write() { host.out(joined(arguments)); }
function writeln() { for (var i = 0; i < arguments.length; i++) host.out(text(arguments[i]) + CRLF); }
function readln() { return host.readLine(); }
function read(n) { return host.read(n === undefined ? 0 : Number(n) || 0); }
function exit(n) { host.exit(n === undefined ? 0 : n); }
function sleep(ms) { host.sleep(Number(ms)); }
function toStderr() { host.err(joined(arguments, ' ') + CRLF); return false; }
var world = {
    Global: G, arguments: args,
    print: write, write: write, println: writeln, writeln: writeln,
    printf: function () { host.out(format.apply(null, arguments)); },
    printfln: function () { host.out(format.apply(null, arguments) + CRLF); },
    format: format, sprintf: format,
    readln: readln, read: read, exit: exit, sleep: sleep,
    isNull: function (x) { return x === null; },
    isUndefined: function (x) { return x === undefined; },
    isConsole: function () { return false; },
    scriptEngine: function () { return 'DMScript'; },
    scriptEngineMajorVersion: function () { return 0; },
    scriptEngineMinorVersion: function () { return 3; },
    scriptEngineBuildVersion: function () { return 9; },
    scriptEngineVersion: function () { return '0.3.9'; },
    alert: toStderr, confirm: toStderr, msgBox: toStderr
};

// ---- The WSH-style names
function list(items) {
    var o = {length: items.length};
    for (var i = 0; i < items.length; i++) o[i] = items[i];
    o.Count = function () { return items.length; };
    o.Item = function (i) { return items[i]; };
    return o;
}
var wargs = list(args);
wargs.Unnamed = list(args);
wargs.Named = list([]);
wargs.Named.Exists = function () { return false; };
function streamOut(put) {
    return {
        Write: function (s) { put(text(s)); },
        WriteLine: function (s) { put((s === undefined ? '' : text(s)) + CRLF); }
    };
}
world.WScript = {
    Echo: function () { host.out(joined(arguments, ' ') + CRLF); },
    Arguments: wargs,
    StdIn: { ReadLine: readln, Read: read, ReadAll: function () { return host.read(0); } },
    StdOut: streamOut(function (s) { host.out(s); }),
    StdErr: streamOut(function (s) { host.err(s); }),
    Quit: exit, Sleep: sleep, Name: 'DMonkey', ScriptName: ''
};

// ---- HTTP: body and headers as the server sent them
function resetHttp(o) {
    o.proxy = ''; o.timeout = 30; o.version = '1.0'; o.autoRedirect = false;
    o.requestHeader = {}; o.responseHeader = {};
}
function request(o, method, url, data) {
    var headers = [], rh = o.requestHeader || {};
    Object.keys(rh).forEach(function (k) { headers.push([k, text(rh[k])]); });
    var r = host.http({method: method, url: text(url), data: data === undefined ? '' : text(data),
                       proxy: text(o.proxy || ''), timeout: Number(o.timeout) || 30,
                       version: text(o.version), autoRedirect: !!o.autoRedirect, headers: headers});
    var answer = {code: r.code, text: r.text, version: r.version, cookie: ''};
    r.headers.forEach(function (h) {
        var name = h[0].toLowerCase();
        answer[name] = answer[name] === undefined ? h[1] : answer[name] + ', ' + h[1];
        if (name === 'set-cookie') answer.cookie += (answer.cookie ? CRLF : '') + h[1];
    });
    o.responseHeader = answer;
    if (r.error) throw new Error(r.error);
    return method === 'HEAD' ? '' : r.body;
}
function HTTP() {
    if (!(this instanceof HTTP)) return new HTTP();
    resetHttp(this);
}
['get', 'head'].forEach(function (m) {
    def(HTTP.prototype, m, function (url) { return request(this, m.toUpperCase(), url); });
    HTTP[m] = function (url) { return request(HTTP, m.toUpperCase(), url); };
});
def(HTTP.prototype, 'post', function (url, data) { return request(this, 'POST', url, data); });
HTTP.post = function (url, data) { return request(HTTP, 'POST', url, data); };
resetHttp(HTTP);
world.HTTP = HTTP;

// ---- String extensions
var SP = String.prototype;
def(SP, 'trimLeft', function () { return nativeReplace.call(text(this), /^\s+/, ''); });
def(SP, 'trimRight', function () { return nativeReplace.call(text(this), /\s+$/, ''); });
def(SP, 'multiply', function (n) { var s = ''; for (var i = 0; i < n; i++) s += this; return s; });
def(SP, 'reverse', function () { return text(this).split('').reverse().join(''); });
def(SP, 'sizeOf', function () { return host.sizeOf(text(this)); });
['toZenkaku', 'toHankaku', 'toHiragana', 'toKatakana', 'toSJIS', 'toEUC', 'toJIS',
 'fromEUCtoSJIS', 'fromJIStoSJIS', 'fromSJIStoEUC', 'toUTF8', 'fromUTF8toSJIS'].forEach(function (k) {
    def(SP, k, function () { return host.convert(text(this), k); });
});
// The last match of a replace or search is kept like exec keeps it.
function remember(re, s) {
    var flags = (re.ignoreCase ? 'i' : '') + (re.multiline ? 'm' : '') + 'g';
    var all = new RegExp(re.source, flags), m, last = -1;
    while ((m = exec.call(all, s)) !== null) {
        last = m.index;
        if (!re.global) break;
        if (m[0] === '') all.lastIndex++;
    }
    if (last < 0) return;
    var one = new RegExp(re.source, flags);
    one.lastIndex = last;
    exec.call(one, s);
}
def(SP, 'replace', function (pattern, a, b) {
    var s = text(this);
    if (arguments.length >= 3) { pattern = new RegExp(pattern, text(a)); a = b; }
    var r = nativeReplace.call(s, pattern, a);
    if (pattern instanceof RegExp) remember(pattern, s);
    return r;
});
def(SP, 'search', function (pattern) {
    var s = text(this), r = nativeSearch.call(s, pattern);
    if (pattern instanceof RegExp) remember(new RegExp(pattern.source, pattern.ignoreCase ? 'i' : ''), s);
    return r;
});

// ---- Standard functions and byte text, which carries each byte 0x80..0xFF
// as a lone low surrogate (the low half of a pair is text)
var maybeCarried = /[\uDC80-\uDCFF]/;
// The text between carried bytes through standard, each run of carried
// bytes through bytes.
function aroundBytes(s, standard, bytes) {
    if (exec.call(maybeCarried, s) === null) return standard(s);
    var runs = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uDC80-\uDCFF]+/g, out = '', from = 0, m;
    while ((m = exec.call(runs, s)) !== null) {
        if (m[0].charCodeAt(0) < 0xDC00) continue;  // a pair
        out += standard(s.substring(from, m.index)) + bytes(m[0]);
        from = runs.lastIndex;
    }
    return out + standard(s.substring(from));
}
var HEX = '0123456789ABCDEF';
function percent(run) {
    var out = '';
    for (var i = 0; i < run.length; i++) {
        var b = run.charCodeAt(i) - 0xDC00;
        out += '%' + HEX[b >> 4] + HEX[b & 15];
    }
    return out;
}
['encodeURIComponent', 'encodeURI', 'escape'].forEach(function (k) {
    var standard = G[k];
    world[k] = function (v) { return aroundBytes(text(v), standard, percent); };
});
// A change of case would make every carried byte U+FFFD.
['toUpperCase', 'toLowerCase', 'toLocaleUpperCase', 'toLocaleLowerCase'].forEach(function (k) {
    var standard = SP[k];
    def(SP, k, function () {
        if (this === null || this === undefined) return standard.call(this);
        var s = text(this);
        return exec.call(maybeCarried, s) === null ? standard.call(s) : host.convert(s, k);
    });
});
// Escapes that are no UTF-8 stand for bytes, so they give byte text back;
// each escaped character that is UTF-8, ASCII among them, follows the
// standard function.
function escapedRun(run, standard) {
    var out = '', i = 0;
    while (i < run.length) {
        var n = 1, decoded = undefined;
        for (; n <= 4 && i + 3 * n <= run.length; n++) {
            try { decoded = standard(run.substring(i, i + 3 * n)); break; } catch (e) { }
        }
        // The engine lets an escaped half of a surrogate pair through; it is no UTF-8.
        if (decoded !== undefined && decoded.length === 1 && (decoded.charCodeAt(0) & 0xF800) === 0xD800)
            decoded = undefined;
        if (decoded === undefined) {
            out += String.fromCharCode(0xDC00 + parseInt(run.substring(i + 1, i + 3), 16));
            i += 3;
        } else {
            out += decoded;
            i += 3 * n;
        }
    }
    return out;
}
['decodeURIComponent', 'decodeURI'].forEach(function (k) {
    var standard = G[k];
    world[k] = function (v) {
        var s = text(v);
        try {
            return standard(s);
        } catch (e) {
            if (exec.call(/%(?![0-9A-Fa-f]{2})/, s) !== null) throw e;
            var escapes = /(?:%[0-9A-Fa-f]{2})+/g, out = '', from = 0, m;
            while ((m = exec.call(escapes, s)) !== null) {
                out += s.substring(from, m.index) + escapedRun(m[0], standard);
                from = escapes.lastIndex;
            }
            return out + s.substring(from);
        }
    };
});

// ---- Object and Array helpers
var OP = Object.prototype, AP = Array.prototype;
def(OP, 'hasKey', function (k) { return OP.hasOwnProperty.call(this, k); });
def(OP, 'removeKey', function (k) { return delete this[k]; });
def(OP, 'getKeys', function () { return Object.keys(this); });
def(AP, 'add', function (x) { this.push(x); return this.length - 1; });
def(AP, 'delete', function (i) { return this.splice(i, 1)[0]; });
def(AP, 'clear', function () { this.length = 0; });
def(AP, 'assign', function (other) {
    this.length = 0;
    for (var i = 0; i < other.length; i++) this.push(other[i]);
    return this;
});

// ---- Text helpers
function StringBuffer(s) {
    if (!(this instanceof StringBuffer)) return new StringBuffer(s);
    this.text = s === undefined ? '' : text(s);
}
def(StringBuffer.prototype, 'append', function () { this.text += joined(arguments); return this; });
def(StringBuffer.prototype, 'insert', function (i, s) {
    this.text = this.text.substring(0, i) + text(s) + this.text.substring(i); return this;
});
def(StringBuffer.prototype, 'clear', function () { this.text = ''; });
def(StringBuffer.prototype, 'toString', function () { return this.text; });
Object.defineProperty(StringBuffer.prototype, 'length', {get: function () { return this.text.length; }});
world.StringBuffer = StringBuffer;

function Strings() {
    if (!(this instanceof Strings)) return new Strings();
    this.strings = [];
}
var StrP = Strings.prototype;
def(StrP, 'add', function (s) { return this.strings.push(text(s)) - 1; });
def(StrP, 'insert', function (i, s) { this.strings.splice(i, 0, text(s)); });
def(StrP, 'delete', function (i) { this.strings.splice(i, 1); });
def(StrP, 'clear', function () { this.strings = []; });
def(StrP, 'indexOf', function (s) { return this.strings.indexOf(text(s)); });
def(StrP, 'sort', function () { this.strings.sort(); });
def(StrP, 'toString', function () { return this.text; });
Object.defineProperty(StrP, 'count', {get: function () { return this.strings.length; }});
Object.defineProperty(StrP, 'length', {get: function () { return this.strings.length; }});
Object.defineProperty(StrP, 'text', {
    get: function () { return this.strings.map(function (s) { return s + CRLF; }).join(''); },
    set: function (v) {
        var lines = text(v).split(/\r\n|\r|\n/);
        if (lines.length && lines[lines.length - 1] === '') lines.pop();
        this.strings = lines;
    }
});
world.Strings = Strings;
world.Base64 = {
    encode: function (s) { return host.convert(text(s), 'base64Encode'); },
    decode: function (s) { return host.convert(text(s), 'base64Decode'); }
};

// ---- What the script world never has
['File', 'Directory', 'Ini', 'RegIni', 'Win32', 'ActiveXObject', 'DynaCall', 'TCPSocket',
 'FTP', 'SMTP', 'POP3', 'Mail', 'Dialog', 'Clipboard', 'Keyboard', 'Mouse'].forEach(function (name) {
    function refuse() { throw new Error(name + ' is not available to scripts'); }
    // A member is the object again, so a call of any member refuses too;
    // a throwing read would reach the script as "is not a function".
    var absent = new Proxy(function () {}, {
        get: function () { return absent; },
        set: refuse, apply: refuse, construct: refuse, has: refuse, deleteProperty: refuse,
        defineProperty: refuse, ownKeys: refuse
    });
    world[name] = absent;
});

Object.keys(world).forEach(function (k) { def(G, k, world[k]); });

return true;
}))js");
}
