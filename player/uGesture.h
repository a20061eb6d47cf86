// Mouse gestures: the right-button trail becomes a text of direction letters
// ("R", "L", "D", "U") that the gesture table of KeyConfig.ini binds to commands.
#pragma once

#include <QPoint>
#include <QString>

class TMouseGesture {
public:
    // A letter needs a step of half a grid on its axis.
    static constexpr int Grid = 48;
    // Points beyond this many in one trail are ignored.
    static constexpr int TrailLimit = 1000;

    // Gestures are recorded only while active.
    bool Active = false;

    // Begins a trail at the press point (nothing while inactive).
    void Start(QPoint Point);
    void AddPoint(QPoint Point);
    // Ends the trail and forgets it; the gesture text, empty when nothing was drawn.
    QString End();
    bool Recording() const { return recording_; }
    // The letters so far.
    QString Text() const { return text_; }

private:
    bool recording_ = false;
    QPoint reference_;
    int points_ = 0;
    QString text_;
};
