// Accepts files (and, for whoever asks, text) dropped on a window and hands
// the dropped names, full local paths in drop order, to a handler.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

class TJvDragDropW;
// Pos is in the target's coordinates; the list is the handler's own copy.
using TJvDropEventW = std::function<void(TJvDragDropW* Sender, QPoint Pos, QStringList Value)>;
using TJvDropTextEventW = std::function<void(TJvDragDropW* Sender, QPoint Pos, QString Text)>;

// What a drop carries: local files win over text.
struct TDroppedData {
    QStringList Files;
    QString Text;
    bool HasText = false;
};
TDroppedData RouteDroppedData(const QMimeData* Data);

class TJvDragDropW : public QObject {
public:
    // An owner that is a widget is the first drop target.
    explicit TJvDragDropW(QObject* Owner = nullptr);
    ~TJvDragDropW() override;

    bool AcceptDrag() const { return acceptDrag_; }
    void SetAcceptDrag(bool Value);
    QWidget* DropTarget() const { return target_; }
    void SetDropTarget(QWidget* Value);

    // Called for each file drop while AcceptDrag is set.
    TJvDropEventW OnDrop;
    // Called for a drop that carries text and no local file; without it such
    // drops go to the target's own handling.
    TJvDropTextEventW OnDropText;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Attach();
    void Detach();

    bool acceptDrag_ = true;
    QPointer<QWidget> target_;
    bool targetAcceptedDrops_ = false;
};
