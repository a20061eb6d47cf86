/*
 * Turns a mouse trail into direction letters. Start sets a reference point, AddPoint adds a letter
 * for each move of half a Grid or more from it, and End returns the text and resets.
 */
#include "player/uGesture.h"

#include <cstdlib>

void TMouseGesture::Start(QPoint Point) {
    if (!Active) return;
    recording_ = true;
    reference_ = Point;
    points_ = 1;
    text_.clear();
}

void TMouseGesture::AddPoint(QPoint Point) {
    if (!recording_ || points_ >= TrailLimit) return;
    ++points_;
    const int dx = Point.x() - reference_.x();
    const int dy = Point.y() - reference_.y();
    const int ax = std::abs(dx), ay = std::abs(dy);
    // From (0,0), the point (30,10) gives ax 30 ≥ 24, so "R" is added and the reference moves.
    // Repeats collapse: R, R, D give "RD". An exact diagonal adds nothing.
    if (ax < Grid / 2 && ay < Grid / 2) return;
    reference_ = Point;
    if (ax == ay) return;
    const QChar letter = ax > ay ? (dx > 0 ? u'R' : u'L') : (dy > 0 ? u'D' : u'U');
    if (!text_.endsWith(letter)) text_ += letter;
}

QString TMouseGesture::End() {
    const QString text = recording_ ? text_ : QString();
    recording_ = false;
    points_ = 0;
    text_.clear();
    return text;
}
