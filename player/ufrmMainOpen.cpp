// The ways media come into the window: URL and file boxes, the clipboard,
// and playlist files.
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include "platform/TextEncoding.h"
#include "player/uPlaylist.h"
#include "player/ufrmMain.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Pairs of a caption and its semicolon-separated masks, joined by bars; QtNameFilters turns them
// into Qt filters.
const QString kPlaylistFilter =
    u"All PlayList (*.wpl;*.m3u)|*.wpl;*.m3u|wpl Playlist (*.wpl)|*.wpl|m3u Playlist (*.m3u)|*.m3u"_s;

// The file's absolute folder with a trailing slash.
QString Folder(const QString& file) {
    return QFileInfo(file).absolutePath() + u'/';
}

}  // namespace

// Pairs are read two parts at a time, so a trailing caption without masks is dropped and "*.*"
// becomes "*". For example, "wpl Playlist (*.wpl)|*.wpl" gives "wpl Playlist (*.wpl) (*.wpl)", and
// HideNameFilterDetails keeps the added masks out of sight.
QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& m : masks)
            if (m == u"*.*") m = u"*"_s;
        out << parts[i] + u" ("_s + masks.join(u' ') + u')';
    }
    return out;
}

void TtovanMain::bindOpening() {
    FileDialog = [this](bool save, const QString& title, const QString& folder,
                        const QString& filter, const QString& suffix) {
        // The dialog returns an empty string on cancel or when nothing was selected.
        QFileDialog d(this, title, folder);
        d.setOption(QFileDialog::HideNameFilterDetails);
        // Qt's own dialog matches the masks without regard to case; a desktop's may not.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setNameFilters(QtNameFilters(filter));
        d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving accepts any name, while opening needs an existing file; the default suffix is
        // added to a name that has none.
        d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        d.setDefaultSuffix(suffix);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
                   ? d.selectedFiles().first()
                   : QString();
    };
    const std::pair<const char*, void (TtovanMain::*)()> actions[] = {
        {"ActionFileOpen", &TtovanMain::ActionFileOpenExecute},
        {"ActionFileOpenFileOnly", &TtovanMain::ActionFileOpenFileOnlyExecute},
        {"ActionFileChOpen", &TtovanMain::ActionFileChOpenExecute},
        {"ActionFilePasteOpen", &TtovanMain::ActionFilePasteOpenExecute},
        {"ActionFilePLOpen", &TtovanMain::ActionFilePLOpenExecute},
        {"ActionFilePLSave", &TtovanMain::ActionFilePLSaveExecute},
    };
    // Each action's handler is skipped while the player is closing.
    for (const auto& [name, handler] : actions)
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, handler = handler] {
                    if (!State.PlayerClosing) (this->*handler)();
                });
    wmp->OnPlaylistCut = [this] {
        if (State.PlayerClosing) return;
        // The notice gives kMaxPlaylistEntries as the number of entries kept.
        ShowNotice(u"プレイリストが長すぎるため、先頭の %1 項目だけを読み込みました"_s.arg(
            kMaxPlaylistEntries));
    };
    bindDrops();
}

void TtovanMain::ActionFileOpenExecute() {
    const auto url = InputQuery(u"開く"_s, u"ファイルまたはURLを入力してください"_s, {});
    // A cancelled or empty entry opens nothing.
    if (url && !url->isEmpty()) OpenMedia(*url, DisplayNameFromUrl(*url));
}

void TtovanMain::ActionFileOpenFileOnlyExecute() {
    const QString v = u"*.avi;*.wmv;*.mpg;*.mpeg"_s, a = u"*.mp3;*.wma;*.wav"_s;
    const QString filter = u"Media Files ("_s + v + u';' + a + u")|"_s + v + u';' + a +
                           u"|Video Files ("_s + v + u")|"_s + v + u"|Audio Files ("_s + a +
                           u")|"_s + a + u"|All Files (*.*)|*.*"_s;
    // The dialog starts from the current URL.
    const QString file = FileDialog(false, u"開く"_s, wmp->URL(), filter, {});
    if (!file.isEmpty()) OpenMedia(file, QFileInfo(file).fileName());
}

void TtovanMain::ActionFileChOpenExecute() {
    const QString caption = u"チャンネル名を指定して開く"_s;
    const auto url = InputQuery(caption, u"URLを入力してください"_s, {});
    if (!url || url->isEmpty()) return;
    const auto name = InputQuery(caption, u"チャンネル名を入力してください"_s, {});
    // A cancelled channel name still opens the URL, with an empty name.
    OpenMedia(*url, name.value_or(QString()));
}

void TtovanMain::ActionFilePasteOpenExecute() {
    // The first line only, as a text drop: no line break reaches the engine.
    const QString line = SplitTextLines(QGuiApplication::clipboard()->text()).value(0);
    if (!line.isEmpty()) OpenMedia(line, DisplayNameFromUrl(line));
}

// The folder is read afresh and written alone, only once a file was chosen:
// settings another player saved while a dialog was open stay.
QString TtovanMain::playListFolder() {
    // Gives an empty string when the key is missing.
    return TWideMemIniFile(GetSettingsFileName()).ReadString(u"Config"_s, u"PlayListPath"_s, {});
}

void TtovanMain::keepPlayListFolder(const QString& file) {
    TWideMemIniFile ini(GetSettingsFileName());
    // Saved with a trailing slash, through Folder.
    ini.WriteString(u"Config"_s, u"PlayListPath"_s, Folder(file));
    SaveSettingsFile(ini);
}

void TtovanMain::ActionFilePLOpenExecute() {
    // The folder is kept only after the playlist has been handed to OpenMedia.
    const QString file = FileDialog(false, {}, playListFolder(), kPlaylistFilter, u"wpl"_s);
    if (file.isEmpty()) return;
    OpenMedia(file, QFileInfo(file).fileName());
    keepPlayListFolder(file);
}

void TtovanMain::ActionFilePLSaveExecute() {
    const QList<TPlaylistItem> entries = wmp->currentPlaylistItems();
    // With an empty playlist, no dialog appears.
    if (entries.isEmpty()) return;
    const QString file = FileDialog(true, {}, playListFolder(), kPlaylistFilter, u"wpl"_s);
    if (file.isEmpty()) return;
    // An error text from SavePlaylistFile is logged and shown, and the folder is not kept.
    if (const auto error = SavePlaylistFile(file, entries)) {
        qWarning("tovan: %s: %s", qPrintable(file), qPrintable(*error));
        ShowNotice(u"エラー: プレイリストを保存できませんでした ("_s + file + u": "_s + *error +
                   u")"_s);
        return;
    }
    keepPlayListFolder(file);
}
