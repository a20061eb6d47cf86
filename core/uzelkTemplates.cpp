/*
 * Replaces tags such as <hash/>, or their $ee{...} and $es{...} forms, in template text with
 * values from the settings, the channel list or one channel. Each tag set is an ordered list of
 * tag indices. The first time a text is used with a set, it is cut into a plan of plain and tag
 * pieces and cached per set in tags_->plans, and each call then only fills that plan. Path tags
 * always come from pathTagValue; list, channel and command tags come from the caller's lambda.
 * ChannelTemplate copies a plan and the path values out, so many channels can be filled without
 * going back to the cache. LoadTemplates reads the six template files into members.
 */
#include "core/uzelkTemplates.h"

#include <QFile>

#include "core/uzelkConfig.h"
#include "core/uzelkRelay.h"
#include "platform/DateTime.h"
#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// No page or command needs more; a template that multiplies huge values
// must not exhaust memory.
constexpr qsizetype kMaxExpandedLength = 8 * 1024 * 1024;  // UTF-16 units: 16 MiB
// When a set's cache already holds this many texts, it is emptied completely before the next plan
// is added, so memory stays bounded even if texts keep changing.
constexpr qsizetype kMaxPlansPerSet = 64;

// The order matters. TagRange builds the sets from ranges of it, code tells path tags apart with
// tag <= tgFindValue2, and TzelkChannelTemplate indexes pathValues_ by the tag itself, which
// relies on tgTemplatePath being 0.
enum Tag : int {
    tgTemplatePath,
    tgExePath,
    tgExeName,
    tgPeerCastPath,
    tgPeerCastName,
    tgBrowserPath,
    tgBrowserName,
    // The last path tag; everything up to here is filled by pathTagValue in every set.
    tgFindValue2,
    // Shares the pattern <results/> with tcResults, but the two are never in the same set:
    // tlResults is only in the list set and tcResults only in the channel and command sets.
    tlResults,
    tlTotalResults,
    tlLastUpdate,
    tlTotalConnectBitrate,
    tlTotalConnectCount,
    tcChannelName,
    tcDescription,
    tcPlaying,
    tcContact,
    tcListener,
    tcChat,
    tcStatistics,
    tcType,
    tcStream,
    tcDirectStream,
    // Its pattern accepts both <no/> and <num/>.
    tcNo,
    tcRank,
    tcBitrate,
    tcTimeStamp,
    tcHash,
    tcResults,
    tcYpAddr,
    tcColor,
    tcColorText,
    tcBroadcastTime,
    tcKyasukoStatus,
    tcComment,
    tcFind,
    tcFindValue,
    tInputBox,
    // The number of tags, and so the size of kTagPatterns.
    kTagCount,
};

// Indexed by Tag.
const std::array<QString, kTagCount> kTagPatterns = {
    u"<(template|skin)Path/>"_s,
    u"<exepath/>"_s,
    u"<exename/>"_s,
    u"<peercastpath/>"_s,
    u"<peercastname/>"_s,
    u"<browserpath/>"_s,
    u"<browsername/>"_s,
    u"<findvalue2/>"_s,
    u"<results/>"_s,
    u"<totalresults/>"_s,
    u"<lastupdate/>"_s,
    u"<totalconnectbitrate/>"_s,
    u"<totalconnectcount/>"_s,
    u"<channelname/>"_s,
    u"<description/>"_s,
    u"<playing/>"_s,
    u"<contact/>"_s,
    u"<listener/>"_s,
    u"<chat/>"_s,
    u"<statistics/>"_s,
    u"<type/>"_s,
    u"<stream/>"_s,
    u"<directstream/>"_s,
    u"<(no|num)/>"_s,
    u"<(diff|rank)/>"_s,
    u"<bitrate/>"_s,
    u"<timestamp/>"_s,
    u"<hash/>"_s,
    u"<results/>"_s,
    u"<ypaddr/>"_s,
    u"<color/>"_s,
    u"<colortext/>"_s,
    u"<broadcasttime/>"_s,
    u"<kyasukostatus/>"_s,
    u"<comment/>"_s,
    u"<find/>"_s,
    u"<findvalue/>"_s,
    u"<inputbox/>"_s,
};

// Includes last; first > last gives an empty list.
std::vector<int> TagRange(int first, int last) {
    std::vector<int> tags;
    for (int t = first; t <= last; ++t)
        tags.push_back(t);
    return tags;
}

// Each set's tags in the order they are replaced; indexed by TagSet.
const std::array<std::vector<int>, 4>& TagSets() {
    // Built once on first use. Path set: tags 0..7. List set: 0..12. Channel set: the path tags
    // followed by tcChannelName..tcFindValue. Command set: tInputBox first, then the channel set.
    // A plan stores positions within these vectors, so expand and Expand must index the same
    // vectors.
    static const std::array<std::vector<int>, 4> sets = [] {
        std::vector<int> list = TagRange(tgTemplatePath, tlTotalConnectCount);
        std::vector<int> channel = TagRange(tgTemplatePath, tgFindValue2);
        const std::vector<int> chTags = TagRange(tcChannelName, tcFindValue);
        channel.insert(channel.end(), chTags.begin(), chTags.end());
        std::vector<int> command{tInputBox};
        command.insert(command.end(), channel.begin(), channel.end());
        // Positions 0..3 are PathSet, ListSet, ChannelSet and CommandSet, in the order of the
        // TagSet enum.
        return std::array<std::vector<int>, 4>{TagRange(tgTemplatePath, tgFindValue2), list,
                                               channel, command};
    }();
    return sets;
}

// The tag pattern is itself a regular expression and is wrapped with $ and the braces escaped. For
// example, Ee of "<exepath/>" matches the template text "$ee{<exepath/>}".
QString FormPattern(TzelkTagForm form, const QString& tag) {
    switch (form) {
        case TzelkTagForm::Ee:
            return u"\\$ee\\{"_s + tag + u"\\}"_s;
        case TzelkTagForm::Es:
            return u"\\$es\\{"_s + tag + u"\\}"_s;
        case TzelkTagForm::Plain:
            break;
    }
    return tag;
}

// Ee turns backslashes into slashes and Es doubles them, so a value C:\a becomes C:/a or C:\\a.
QString FormValue(TzelkTagForm form, QString value) {
    if (form == TzelkTagForm::Ee) value.replace(u'\\', u'/');
    if (form == TzelkTagForm::Es) value.replace(u"\\"_s, u"\\\\"_s);
    return value;
}

// The regex object is shared and reused, so its flags are reset before each use; matching ignores
// case and finds every occurrence.
void SetTagFlags(VBRegExp& re) {
    re.IgnoreCase = true;
    re.Global = true;
    re.MultiLine = false;
}

// Only <, >, " and ' are replaced; every other character is copied unchanged.
QString HtmlEscapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'<':
                out += u"&lt;"_s;
                break;
            case u'>':
                out += u"&gt;"_s;
                break;
            case u'"':
                out += u"&quot;"_s;
                break;
            case u'\'':
                out += u"&#039;"_s;
                break;
            default:
                out += c;
        }
    }
    return out;
}

// "#" and red, green, blue; red is the lowest byte. System colours are not
// looked up.
QString ColorDigits(TColor color) {
    // Example: the value 0x00C4ECFF gives bytes FF, EC, C4 from the lowest up, so the result is
    // "#FFECC4".
    const auto v = static_cast<quint32>(color);
    QString digits = u"#"_s;
    for (const quint32 byte : {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF})
        digits += QString::number(byte, 16).rightJustified(2, u'0').toUpper();
    return digits;
}

// ExtractFilePath / ExtractFileName: the folder keeps its separator.
QString FolderPart(const QString& path) {
    // Without any '/', lastIndexOf gives -1, so FolderPart is empty and NamePart is the whole
    // path; "/opt/p/peercast" splits into "/opt/p/" and "peercast".
    return path.left(path.lastIndexOf(u'/') + 1);
}
QString NamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// A nullopt result makes FillTemplate keep the tag's original text; an empty string removes the
// tag.
std::optional<QString> ChannelTagValue(int tag, const TzelkChItem& ch, const QString& findValue) {
    switch (tag) {
        case tcChannelName:
            return ch.Name;
        case tcDescription:
            return ch.GetDescriptionText();
        case tcPlaying:
            return ch.Playing;
        case tcContact:
            return ch.ContactURL;
        case tcListener:
            return QString::number(ch.Listeners) + u" / "_s + QString::number(ch.Relays);
        case tcChat:
            return ch.ChatURL;
        case tcStatistics:
            return ch.StatisticsURL;
        case tcType:
            return ch.ChType;
        case tcStream:
            return ch.StreamURL;
        case tcDirectStream:
            return ch.DirectStreamURL;
        case tcNo:
            return QString::number(ch.No);
        case tcRank:
            // A rank outside RankNames gives empty text instead of indexing out of range.
            return ch.Rank < RankNames.size() ? RankNames[ch.Rank] : QString();
        case tcBitrate:
            return ch.BitrateText;
        case tcTimeStamp:
            return FormatMmDdHhNn(ch.TimeStamp);
        case tcHash:
            return ch.Hash;
        case tcResults:
            // With an owner, <results/> becomes empty; without one, the tag text stays in the
            // output.
            return ch.Owner ? std::optional<QString>(QString()) : std::nullopt;
        case tcYpAddr:
            return ch.YpAddr;
        case tcColor:
            // Disabled colours fall back to fixed defaults instead of the stored TColor.
            return ch.ColorEnabled ? ColorDigits(ch.Color) : u"#FFECC4"_s;
        case tcColorText:
            return ch.ColorTextEnabled ? ColorDigits(ch.ColorText) : u"#000000"_s;
        case tcBroadcastTime:
            return ch.BroadcastTime;
        case tcKyasukoStatus:
            return ch.Status;
        case tcComment:
            return ch.Comment;
        case tcFind:
            return ch.Found ? u"True"_s : u"False"_s;
        case tcFindValue:
            // The find value is shown only on channels marked Found.
            return ch.Found ? findValue : QString();
        default:
            return std::nullopt;
    }
}

// The values of the web view's page: its links are commands to the program,
// so a directory's value may stand in one only in the forms those take, and
// never as a command to the local relay.
std::optional<QString> PageTagValue(int tag, const TzelkChItem& ch, const QString& findValue,
                                    const QString& relayStatus) {
    // Used only for HTML output. The contact goes through WebPageURL with the relay status and
    // becomes empty when that gives nothing. Hash, stream and direct stream become empty unless
    // the hash passes IsChannelId; all other tags fall through to ChannelTagValue.
    switch (tag) {
        case tcContact: {
            // Written as the view will read it: what was judged is what opens.
            return WebPageURL(ch.ContactURL, relayStatus).value_or(QString());
        }
        case tcHash:
        case tcStream:
        case tcDirectStream:
            if (!IsChannelId(ch.Hash)) return QString();
            break;
        default:
            break;
    }
    return ChannelTagValue(tag, ch, findValue);
}

// A static, default-constructed item that stands in when a caller passes a null channel, so tags
// get the default field values.
const TzelkChItem& EmptyChannel() {
    static const TzelkChItem empty;
    return empty;
}

// The order must match the targets array in LoadTemplates.
const std::array<QString, 6> kTemplateFiles = {
    u"notify.txt"_s,     u"popup.txt"_s,       u"clipboard.txt"_s,
    u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s,
};
}  // namespace

// The values index both TagSets() and tags_->plans; TzelkChannelTemplate::Expand writes ChannelSet
// as the literal 2.
enum TzelkCommon::TagSet : int { PathSet, ListSet, ChannelSet, CommandSet };

// Works through the patterns one at a time in set order, and only on pieces that are still plain.
// For each tag, the escaped forms are looked for first; the first form found anywhere is the only
// form cut for that tag in the whole template, so plain occurrences next to an escaped one stay as
// text. A piece's Tag is the pattern's position t, not its Tag enum value. Example: "a<hash/>b"
// becomes "a", a tag piece "<hash/>" and "b".
TzelkTagPlan CutTemplate(const QString& text, std::span<const QString> patterns, VBRegExp& re) {
    SetTagFlags(re);
    // Starts from a single plain piece holding the whole text; a Tag below zero marks plain text.
    TzelkTagPlan plan{{text, -1, TzelkTagForm::Plain}};
    for (int t = 0; t < static_cast<int>(patterns.size()); ++t) {
        TzelkTagForm form = TzelkTagForm::Plain;
        // Ee is tried before Es, so a template that holds both gets only its Ee occurrences cut.
        for (const TzelkTagForm escaped : {TzelkTagForm::Ee, TzelkTagForm::Es}) {
            re.Pattern = FormPattern(escaped, patterns[t]);
            const bool found = std::any_of(plan.begin(), plan.end(), [&](const TzelkTagPiece& p) {
                return p.Tag < 0 && re.Test(p.Text);
            });
            if (found) {
                form = escaped;
                break;
            }
        }
        re.Pattern = FormPattern(form, patterns[t]);
        TzelkTagPlan next;
        for (TzelkTagPiece& piece : plan) {
            // Pieces already cut for an earlier tag are kept as they are, so later patterns never
            // match inside them.
            if (piece.Tag >= 0) {
                next.push_back(std::move(piece));
                continue;
            }
            qsizetype at = 0;
            // The global flag yields every match from left to right, and the text between matches
            // is kept as plain pieces.
            for (const VBMatch& m : re.Execute(piece.Text)) {
                if (m.FirstIndex > at) next.push_back({piece.Text.mid(at, m.FirstIndex - at)});
                next.push_back({m.Value, t, form});
                at = m.FirstIndex + m.Length;
            }
            // The text after the last match, or the whole piece when nothing matched.
            if (at < piece.Text.size()) next.push_back({piece.Text.mid(at)});
        }
        plan = std::move(next);
    }
    return plan;
}

// Plain pieces are copied. A tag value is converted for its form and then HTML-escaped if
// requested; a missing value keeps the matched text, such as "$ee{<results/>}".
QString FillTemplate(const TzelkTagPlan& plan,
                     const std::function<std::optional<QString>(int)>& value, TzelkTagEscape escape,
                     qsizetype maxLength) {
    QString out;
    for (const TzelkTagPiece& piece : plan) {
        if (piece.Tag < 0) {
            out += piece.Text;
        } else if (const std::optional<QString> v = value(piece.Tag)) {
            const QString written = FormValue(piece.Form, *v);
            out += escape == TzelkTagEscape::Html ? HtmlEscapeValue(written) : written;
        } else {
            out += piece.Text;
        }
        // The length is checked after each whole piece, so one huge value is appended first and
        // then cut back to exactly maxLength before stopping.
        if (out.size() >= maxLength) {
            out.truncate(maxLength);
            break;
        }
    }
    return out;
}

// Without settings, the PeerCast and browser tags give empty strings instead of failing.
std::optional<QString> TzelkCommon::pathTagValue(int tag) const {
    const TzelkSetting* s = setting();
    const QString peercast = s ? s->PeerCast : QString();
    const QString browser = s ? s->Browser : QString();
    switch (tag) {
        case tgTemplatePath:
            return GetTemplatesDir();
        case tgExePath:
            return GetProgramDir();
        case tgExeName:
            return NamePart(programFile_);
        case tgPeerCastPath:
            return FolderPart(peercast);
        case tgPeerCastName:
            return NamePart(peercast);
        case tgBrowserPath:
            return FolderPart(browser);
        case tgBrowserName:
            return NamePart(browser);
        case tgFindValue2:
            return FindValue2;
        default:
            return std::nullopt;
    }
}

// Looks up the plan for exactly this text in the set's cache and cuts a new one on a miss. Each
// piece index is mapped back through tags[i], and path tags are always answered by pathTagValue,
// never by value.
QString TzelkCommon::expand(TagSet set, const QString& text, TzelkTagEscape escape,
                            const std::function<std::optional<QString>(int)>& value) {
    const std::vector<int>& tags = TagSets()[set];
    QHash<QString, TzelkTagPlan>& plans = tags_->plans[set];
    auto it = plans.constFind(text);
    if (it == plans.cend()) {
        // The cache is cleared before the insert, so the plan being added survives.
        if (plans.size() >= kMaxPlansPerSet) plans.clear();
        std::vector<QString> patterns;
        for (const int t : tags)
            patterns.push_back(kTagPatterns[t]);
        it = plans.insert(text, CutTemplate(text, patterns, tags_->re));
    }
    return FillTemplate(
        *it,
        [&](int i) {
            const int tag = tags[i];
            return tag <= tgFindValue2 ? pathTagValue(tag) : value(tag);
        },
        escape, kMaxExpandedLength);
}

QString TzelkCommon::ExpandPathTags(const QString& text, TzelkTagEscape escape) {
    // Every tag of the path set is a path tag, so this lambda is never called.
    return expand(PathSet, text, escape, [](int) { return std::nullopt; });
}

QString TzelkCommon::ExpandListTags(TzelkChList& chList, const QString& text,
                                    TzelkTagEscape escape) {
    // Read once, so every total in one expansion uses the same setting.
    const bool localChInfo = setting() && setting()->LocalChInfo;
    return expand(ListSet, text, escape, [&](int tag) -> std::optional<QString> {
        switch (tag) {
            case tlResults:
                // <results/> is removed from list templates.
                return QString();
            case tlTotalResults:
                return chList.GetTotalResults();
            case tlLastUpdate:
                return FormatMmDdHhNn(chList.LastUpdate);
            case tlTotalConnectBitrate:
                return QString::number(chList.TotalConnectBitrate(localChInfo));
            case tlTotalConnectCount:
                return QString::number(chList.TotalConnectCount(localChInfo));
            default:
                return std::nullopt;
        }
    });
}

QString TzelkCommon::ExpandChannelTags(const TzelkChItem* chItem, const QString& text,
                                       TzelkTagEscape escape) {
    const TzelkChItem& ch = chItem ? *chItem : EmptyChannel();
    // Command and plain-text output take the channel's raw values; only HTML output goes through
    // PageTagValue's checks, using the relay address from the settings.
    if (escape != TzelkTagEscape::Html)
        return expand(ChannelSet, text, escape,
                      [&](int tag) { return ChannelTagValue(tag, ch, FindValue); });
    const QString relayStatus = setting() ? setting()->LocalChInfoAddr : QString();
    return expand(ChannelSet, text, escape,
                  [&](int tag) { return PageTagValue(tag, ch, FindValue, relayStatus); });
}

// Expands with a null channel only for the side effect of putting the plan in the cache. The plan
// is copied into a shared pointer so that a later cache clear cannot affect it. The path values,
// indexed by tag from 0 to tgFindValue2, and FindValue are taken at this moment, so later changes
// to the settings do not reach the result.
TzelkChannelTemplate TzelkCommon::ChannelTemplate(const QString& text) {
    TzelkChannelTemplate made;
    made.text_ = text;
    // Cut as ExpandChannelTags cuts it, from the same cache.
    QHash<QString, TzelkTagPlan>& plans = tags_->plans[ChannelSet];
    auto it = plans.constFind(text);
    if (it == plans.cend()) {
        (void)ExpandChannelTags(nullptr, text);
        it = plans.constFind(text);
    }
    // If no plan is found, an empty plan is stored, which expands to empty text.
    made.plan_ = std::make_shared<const TzelkTagPlan>(it != plans.cend() ? *it : TzelkTagPlan{});
    for (int tag = tgTemplatePath; tag <= tgFindValue2; ++tag)
        made.pathValues_.push_back(pathTagValue(tag));
    made.findValue_ = FindValue;
    return made;
}

// A default-constructed template has no plan and gives empty text. Expansion never escapes, so
// PageTagValue's filtering never applies here.
QString TzelkChannelTemplate::Expand(const TzelkChItem& chItem) const {
    if (!plan_) return QString();
    const std::vector<int>& tags = TagSets()[2];  // the channel set's
    return FillTemplate(
        *plan_,
        [&](int i) -> std::optional<QString> {
            const int tag = tags[static_cast<size_t>(i)];
            // Indexing by tag works because the path tags run contiguously from 0.
            if (tag <= tgFindValue2) return pathValues_[static_cast<size_t>(tag)];
            return ChannelTagValue(tag, chItem, findValue_);
        },
        TzelkTagEscape::None, kMaxExpandedLength);
}

// The plan is left out of the comparison because it follows from the text and the fixed patterns.
bool TzelkChannelTemplate::operator==(const TzelkChannelTemplate& other) const {
    return text_ == other.text_ && pathValues_ == other.pathValues_ &&
           findValue_ == other.findValue_;
}

// <inputbox/> becomes the typed text, and every value is inserted unescaped.
QString TzelkCommon::expandCommandArgument(const QString& argument, const TzelkChItem* chItem,
                                           const QString& typed) {
    const TzelkChItem& ch = chItem ? *chItem : EmptyChannel();
    return expand(CommandSet, argument, TzelkTagEscape::None,
                  [&](int tag) -> std::optional<QString> {
                      if (tag == tInputBox) return typed;
                      return ChannelTagValue(tag, ch, FindValue);
                  });
}

// Uses the shared RegExp member instead of the plan cache. The first escaped form found replaces
// all of its own occurrences and returns at once, leaving any other forms; only a text with no
// escaped form gets the plain tag replaced.
QString TzelkCommon::ReplaceTag(const QString& text, const QString& tag, const QString& value) {
    SetTagFlags(RegExp);
    for (const TzelkTagForm form : {TzelkTagForm::Ee, TzelkTagForm::Es}) {
        RegExp.Pattern = FormPattern(form, tag);
        if (RegExp.Test(text)) return RegExp.Replace(text, FormValue(form, value));
    }
    RegExp.Pattern = tag;
    return RegExp.Replace(text, value);
}

// Loads in the fixed order of kTemplateFiles. On the first file that fails, it returns a message
// with the file name and Qt's error string, and the templates read before that one keep their new
// text.
std::optional<QString> TzelkCommon::LoadTemplates() {
    QString* const targets[] = {&NotifyTemplate,   &PopupTemplate,     &ClipboardTemplate,
                                &IeHeaderTemplate, &IeChannelTemplate, &IeFooterTemplate};
    const QString dir = GetTemplatesDir();
    for (std::size_t i = 0; i < kTemplateFiles.size(); ++i) {
        QFile file(dir + kTemplateFiles[i]);
        QByteArray bytes;
        // A file that cannot be opened leaves an error on the QFile, so the check below catches a
        // missing file as well as a failed read.
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return u"templatesの初期化に失敗しました\r\n"_s + file.fileName() + u": "_s +
                   file.errorString();
        *targets[i] = SplitTextLines(DecodeText(bytes)).join(u"\r\n"_s);
    }
    return std::nullopt;
}
