/*
 * Keeps line edits to one line by giving them a validator that passes their text through
 * LineBreaksToBlanks as it is entered and always accepts the result. KeepOneLine creates one
 * validator, parented to root, and shares it among every line edit found under root at the time of
 * the call. KeepOneLineCells replaces a view's item delegate with one that owns its own validator
 * and hands it to each line-edit cell editor it creates. In both paths an edit that already has a
 * validator keeps it.
 */
#include "browser/OneLineFields.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QValidator>

#include <algorithm>

#include "platform/TextEncoding.h"

namespace {

// A line edit lets its validator rewrite what is entered; nothing is refused.
class OneLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const QString kept = LineBreaksToBlanks(input);
        if (kept != input) {
            // The cursor is recomputed by rewriting only the text left of it, so it stays after
            // the same characters even if the rewrite changes the length; min keeps it inside the
            // rewritten text.
            pos =
                static_cast<int>(std::min(LineBreaksToBlanks(input.left(pos)).size(), kept.size()));
            input = kept;
        }
        // Acceptable in every case: rewriting, not refusing, is how breaks are kept out, so input
        // is never blocked.
        return Acceptable;
    }
};

// An edit that already has a validator is left alone; otherwise it gets the shared one, which
// QLineEdit does not take ownership of.
void Keep(QLineEdit* edit, QValidator* validator) {
    if (!edit->validator()) edit->setValidator(validator);
}

class OneLineDelegate : public QStyledItemDelegate {
public:
    explicit OneLineDelegate(QObject* parent)
        : QStyledItemDelegate(parent), validator_(new OneLineValidator(this)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line-edit editors get the validator; editors of other types pass through unchanged.
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) Keep(edit, validator_);
        return editor;
    }

private:
    QValidator* validator_;
};

}  // namespace

void KeepOneLine(QWidget* root) {
    // Parented to root, so it lives as long as the widgets it serves; edits created under root
    // after this call are not covered.
    auto* validator = new OneLineValidator(root);
    for (QLineEdit* edit : root->findChildren<QLineEdit*>())
        Keep(edit, validator);
}

void KeepOneLineCells(QAbstractItemView* view) {
    view->setItemDelegate(new OneLineDelegate(view));
}
