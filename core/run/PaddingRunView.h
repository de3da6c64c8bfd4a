#pragma once

#include <QString>

// What the padding run needs of the window (or terminal) that starts it and shows its progress.
class PaddingRunView
{
public:
    virtual ~PaddingRunView() = default;

    // The text of the length field.
    virtual QString lengthText() const = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // The run's progress position; the window shows it on its bar (range 0..ProgressMaximum, a
    // position beyond it shows the bar full).
    virtual void setProgressPosition(int position) = 0;

    // Where the run puts the bar: a pass starts it at ProgressPerLength times the length n of the
    // card numbers the pass pads, so that the twelve passes a length up to 13 needs stand at 8 to
    // 96, the bar filling as the numbers get longer (from 13 on a pass stands beyond the maximum).
    // Every card number the pass leaves alone moves the bar one step, and after the maximum it
    // starts again from 0: a long list of such numbers keeps it moving.
    static constexpr int ProgressMaximum = 100;   // the window's bar: 0..100
    static constexpr int ProgressPerLength = 8;   // 12 passes x 8 = 96, below the maximum
    static int passProgress(int n) { return n * ProgressPerLength; }
    static int nextProgress(int position) { return position < ProgressMaximum ? position + 1 : 0; }
    // Appends one line after whatever the result memo holds.
    virtual void addResultLine(const QString &line) = 0;
    // The run is over: progress bar hidden, start button and backup check box disabled.
    virtual void setDone() = 0;
    // The final message "处理完成！".
    virtual void showFinished() = 0;
    // Pass `index` (0-based) of `count` starts: the card numbers of length n.
    virtual void passStarted(int n, int index, int count)
    {
        (void)n;
        (void)index;
        (void)count;
    }
    // The progress position reached is worth showing now (the window repaints its bar at once, as it
    // does before every statement).
    virtual void showProgressNow() {}
    // The server starts and ends working on one statement (the window shows its wait pointer).
    virtual void serverCallStarted() {}
    virtual void serverCallEnded() {}
};
