#pragma once
// The animation control: a small frame player that shows a silent clip in a window, such as the
// busy picture of the export progress dialog. Clips are drawn in code and found by name (case
// does not matter) or by number; the program's own clip is "FileGenerationAvi". Clip files are
// not read: a file name opens nothing.
//
// A source (file name, clip name or number) opens the clip at once, shows its first frame, sets
// StartFrame to 1 and StopFrame to the clip's frame count and fires OnOpen; an empty source
// closes it (OnClose). Active plays StartFrame..StopFrame, Repetitions times (0 or a negative
// count: endlessly), one frame per timer step; a clip that ends by itself fires OnStop and
// clears Active, and so does Active := false, once. A source that cannot be opened raises
// EAnimateError ("Can't open AVI"); a file name that fails keeps the previous source.
//
// With AutoSize an open clip fixes the control's size to the frame size (only the height when the
// control is docked top or bottom, only the width when docked left or right, see Align.h).
//
// User-interface thread only.

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QImage>
#include <QString>
#include <QTimer>

#include "controls/CustomControl.h"

// The frames of a clip, all of one size, drawn over the control's colour where they are
// transparent; background is what a control that is not Transparent shows there instead.
struct AnimationClip {
    std::vector<QImage> frames;
    int frameIntervalMs = 66;
    QColor background{Qt::white};
};

class EAnimateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace pf {

using ClipMaker = std::function<AnimationClip()>;
// Clips by name ("#150" for number 150); a later maker of the same name replaces the earlier.
void RegisterAnimationClip(const QString& name, ClipMaker maker);
std::optional<AnimationClip> LoadAnimationClip(const QString& name);
// The export dialog's clip: 27 frames of 256 x 32, a wave flowing into a file.
AnimationClip FileGenerationClip();

} // namespace pf

class TAnimate : public pf::CustomControl {
    Q_OBJECT

public:
    explicit TAnimate(QWidget* parent = nullptr);
    ~TAnimate() override;

    bool Active() const { return active_; }
    void SetActive(bool active);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);
    // Kept only: frames are always stepped by the control's own timer.
    bool Timers() const { return timers_; }
    void SetTimers(bool on);

    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name);
    const QString& ResName() const { return resName_; }
    void SetResName(const QString& name);
    int ResId() const { return resId_; }
    void SetResId(int id);

    int Repetitions() const { return repetitions_; }
    void SetRepetitions(int count);
    int StartFrame() const { return startFrame_; }
    void SetStartFrame(int frame);
    int StopFrame() const { return stopFrame_; }
    void SetStopFrame(int frame);

    bool Open() const { return open_; }
    int FrameCount() const { return frameCount_; }
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }
    // The frame shown (1..FrameCount), 0 with no clip open.
    int CurrentFrame() const { return current_; }

    // Plays frames from..to (to 0: the last frame) count times (0: endlessly); a range outside
    // the clip is refused and leaves Active false.
    void Play(int from, int to, int count);
    // Shows StartFrame, ends playing and fires OnStop.
    void Stop();
    void Seek(int frame);
    // Closes the clip and opens it again at frame 1.
    void Reset();

    // One step of the frame timer.
    void Step();

    NotifyEvent OnOpen;
    NotifyEvent OnClose;
    NotifyEvent OnStart;
    NotifyEvent OnStop;

protected:
    void Paint(pf::Canvas& canvas) override;

    virtual void DoOpen();
    virtual void DoClose();
    virtual void DoStart();
    virtual void DoStop();

private:
    void OpenClip();
    void EnsureOpen();
    void CloseClip();
    void ApplySize();
    void ReleaseSize();
    void Restart();

    bool active_ = false;
    bool autoSize_ = true;
    bool center_ = true;
    bool transparent_ = true;
    bool timers_ = false;
    QString fileName_;
    QString resName_;
    int resId_ = 0;
    int repetitions_ = 0;
    int startFrame_ = 1;
    int stopFrame_ = 0;

    bool open_ = false;
    AnimationClip clip_;
    int frameCount_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int current_ = 0;
    bool sizeFixed_ = false;

    QTimer timer_;
    int playFrom_ = 1;
    int playTo_ = 1;
    int passesLeft_ = -1; // -1: endless
};
