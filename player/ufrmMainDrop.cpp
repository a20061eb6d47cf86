// Files, folders and text dropped on the window: one file opens, several
// (or any with Ctrl held) go into the playlist, text opens its first line.
#include <QDropEvent>
#include <QFileInfo>

#include "platform/TextEncoding.h"
#include "player/ufrmMain.h"
#include "util/JvDragDropW.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the modifiers of the last drop on the window; it sees the drop
// before the drop component does.
class DropModifiers : public QObject {
public:
    using QObject::QObject;
    Qt::KeyboardModifiers Last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Drop) Last = static_cast<QDropEvent*>(event)->modifiers();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void TtovanMain::bindDrops() {
    JvDragDrop = new TJvDragDropW(this);
    // Installed after the drop component, so it runs first.
    auto* modifiers = new DropModifiers(this);
    installEventFilter(modifiers);
    JvDragDrop->OnDrop = [this, modifiers](TJvDragDropW*, QPoint, QStringList names) {
        if (!State.PlayerClosing)
            JvDragDropDrop(names, modifiers->Last.testFlag(Qt::ControlModifier));
    };
    JvDragDrop->OnDropText = [this](TJvDragDropW*, QPoint, QString text) {
        if (!State.PlayerClosing) DFItem_CF_TEXT_Drop(text);
    };
}

void TtovanMain::JvDragDropDrop(const QStringList& names, bool adding) {
    JvSearchFiles.DirOption = doExcludeSubDirs;
    if (!adding) {
        freshRePlay();
        wmp->SetURL({});
        wmp->clearPlaylist();
        if (names.size() == 1 && QFileInfo(names.first()).isFile()) {
            OpenMedia(names.first(), QFileInfo(names.first()).fileName());
            return;
        }
    }
    bool added = false;
    for (const QString& name : names)
        AddPathToPlaylist(name, added);
    // The relay identity and channel status of what played before stay.
    if (added) {
        FURL.clear();
        FChName.clear();
        setWindowTitle(u"tovan"_s);
        SetAppTitle(u"tovan"_s);
    }
    if (!adding && wmp->playState() != wmppsPlaying) wmp->playPlaylist();
}

void TtovanMain::AddPathToPlaylist(const QString& path, bool& added) {
    const QFileInfo info(path);
    if (info.isFile()) {
        added |= AddMediaToPlaylist(path);
    } else if (info.isDir()) {
        JvSearchFiles.RootDirectory = path;
        ShowStatus(u"ファイルを検索しています"_s);
        JvSearchFiles.Search();
        ShowStatus({});
        for (const QString& file : JvSearchFiles.Files())
            added |= AddMediaToPlaylist(file);
    }
}

bool TtovanMain::AddMediaToPlaylist(const QString& path) {
    return wmp->appendToPlaylist(path);
}

void TtovanMain::DFItem_CF_TEXT_Drop(const QString& text) {
    const QString line = SplitTextLines(text).value(0);
    if (!line.isEmpty()) OpenMedia(line, DisplayNameFromUrl(line));
}
