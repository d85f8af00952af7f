/*
 * Finds clips by name in a table of maker functions and plays them one frame per timer tick. A new
 * source closes the current clip and opens the next through Reset, Seek and EnsureOpen; OpenClip
 * copies the clip's size and frame count, which the range checks and Paint rely on. Play sets up
 * the passes and starts the timer, Step moves on, and Stop, Seek or the last pass end it through
 * DoStop. Frame numbers count from 1, and 0 means no clip.
 */
#include "controls/Animate.h"

#include <cmath>
#include <map>

#include <QPainter>
#include <QPolygon>

#include "controls/Align.h"

namespace pf {

namespace {

// Built on first use, so a maker registered during static initialisation finds the table ready.
// Keys are upper case, which is what makes lookups ignore case.
std::map<QString, ClipMaker>& Clips()
{
    static std::map<QString, ClipMaker> clips = [] {
        std::map<QString, ClipMaker> built;
        built[QStringLiteral("FILEGENERATIONAVI")] = &FileGenerationClip;
        return built;
    }();
    return clips;
}

} // namespace

void RegisterAnimationClip(const QString& name, ClipMaker maker)
{
    Clips()[name.toUpper()] = std::move(maker);
}

std::optional<AnimationClip> LoadAnimationClip(const QString& name)
{
    const auto it = Clips().find(name.toUpper());
    if (it == Clips().end() || !it->second)
        return std::nullopt;
    AnimationClip clip = it->second();
    if (clip.frames.empty() || clip.frames.front().isNull())
        return std::nullopt;
    // Every frame must match the first one's size, since the control measures the clip by that
    // frame alone.
    const QSize size = clip.frames.front().size();
    for (const QImage& frame : clip.frames)
        if (frame.size() != size)
            return std::nullopt;
    // A QTimer interval of 0 fires on every pass of the event loop, so at least one millisecond is
    // kept.
    if (clip.frameIntervalMs < 1)
        clip.frameIntervalMs = 1;
    return clip;
}

AnimationClip FileGenerationClip()
{
    constexpr int kFrames = 27;
    constexpr int kWidth = 256;
    constexpr int kHeight = 32;
    AnimationClip clip;
    clip.frameIntervalMs = 66;
    clip.background = Qt::white;
    const QColor ink(0, 0, 0);
    const QColor wave(0, 0, 128);
    const QColor packet(0, 0, 255);
    for (int k = 0; k < kFrames; ++k) {
        QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing, false);

        // The signal: a box with a wave that runs along it.
        p.setPen(ink);
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(4, 3, 40, 25);
        QPolygon curve;
        for (int x = 0; x < 37; ++x) {
            // The wave is 18 pixels long and moves 4 per frame; 27 frames move it 108 pixels, six
            // whole waves, so it repeats without a jump.
            const double phase = (x + 4.0 * k) * (2.0 * M_PI / 18.0);
            curve << QPoint(6 + x, 16 - static_cast<int>(std::lround(9.0 * std::sin(phase))));
        }
        p.setPen(wave);
        p.drawPolyline(curve);

        // The file: a sheet with a folded corner that fills with lines as the frames go by.
        const QPolygon sheet({QPoint(216, 2), QPoint(240, 2), QPoint(248, 10), QPoint(248, 29), QPoint(216, 29)});
        p.setPen(ink);
        p.setBrush(QColor(255, 255, 255));
        p.drawPolygon(sheet);
        p.drawPolyline(QPolygon({QPoint(240, 2), QPoint(240, 10), QPoint(248, 10)}));
        // Grows from 0 lines in the first frame to 7 in the last (26 * 7 / 26). The top line stops
        // at 236, short of the fold at 240.
        const int lines = (k * 7) / (kFrames - 1);
        p.setPen(wave);
        for (int i = 0; i < lines; ++i)
            p.drawLine(220, 8 + 3 * i, i == 0 ? 236 : 244, 8 + 3 * i);

        // Blocks of sound on their way from the signal to the file.
        p.setPen(Qt::NoPen);
        p.setBrush(packet);
        for (int i = 0; i < 3; ++i) {
            // Three blocks 54 pixels apart move 6 a frame and wrap at 156, so x stays within 52 to
            // 202 and a block ends before the sheet at 216.
            const int x = 52 + ((k * 6 + i * 54) % 156);
            p.drawRect(x, 12, 8, 8);
        }
        p.end();
        clip.frames.push_back(frame);
    }
    return clip;
}

} // namespace pf

TAnimate::TAnimate(QWidget* parent) : pf::CustomControl(parent)
{
    resize(100, 80);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

TAnimate::~TAnimate() = default;

void TAnimate::DoOpen()
{
    if (OnOpen)
        OnOpen(this);
}

void TAnimate::DoClose()
{
    if (OnClose)
        OnClose(this);
}

void TAnimate::DoStart()
{
    if (OnStart)
        OnStart(this);
}

// Clearing active_ here covers the ends of play that do not pass through Stop: the last pass in
// Step and a Seek while playing.
void TAnimate::DoStop()
{
    if (OnStop)
        OnStop(this);
    active_ = false;
}

void TAnimate::OpenClip()
{
    if (open_)
        return;
    std::optional<AnimationClip> clip;
    if (!fileName_.isEmpty())
        clip = std::nullopt; // clip files are not read
    else if (!resName_.isEmpty())
        clip = pf::LoadAnimationClip(resName_);
    else if (resId_ != 0)
        clip = pf::LoadAnimationClip(QStringLiteral("#") + QString::number(resId_));
    if (clip) {
        clip_ = std::move(*clip);
        frameCount_ = static_cast<int>(clip_.frames.size());
        frameWidth_ = clip_.frames.front().width();
        frameHeight_ = clip_.frames.front().height();
        // Opening resets the play range to the whole clip, so a start or stop frame set for an
        // earlier clip does not carry over.
        current_ = 1;
        startFrame_ = 1;
        stopFrame_ = frameCount_;
        Invalidate();
        DoOpen();
    }
    open_ = clip.has_value();
    if (autoSize_)
        ApplySize();
}

void TAnimate::EnsureOpen()
{
    if (!open_)
        OpenClip();
    if (!open_)
        throw EAnimateError("Can't open AVI");
}

void TAnimate::CloseClip()
{
    // Stopping comes first because Stop needs the open clip's frame count to go back to the start
    // frame.
    if (active_)
        Stop();
    timer_.stop();
    clip_ = AnimationClip{};
    frameCount_ = frameWidth_ = frameHeight_ = 0;
    current_ = 0;
    DoClose();
    Invalidate();
    open_ = false;
    ReleaseSize();
}

void TAnimate::ApplySize()
{
    if (!autoSize_ || !open_)
        return;
    switch (pf::ControlAlign(this)) {
    case alNone:
        setFixedSize(frameWidth_, frameHeight_);
        break;
    case alTop:
    case alBottom:
        setFixedHeight(frameHeight_);
        break;
    case alLeft:
    case alRight:
        setFixedWidth(frameWidth_);
        break;
    case alClient:
        return;
    }
    sizeFixed_ = true;
}

// Undoes ApplySize only if it fixed something; otherwise size limits set elsewhere are left alone.
void TAnimate::ReleaseSize()
{
    if (!sizeFixed_)
        return;
    sizeFixed_ = false;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TAnimate::Restart()
{
    // What shows the clip changed: playing starts again from the start frame.
    Invalidate();
    if (active_) {
        // SetActive ignores a value equal to active_, so the flag is cleared first; OnStart fires
        // again, but no OnStop.
        active_ = false;
        timer_.stop();
        SetActive(true);
    }
}

void TAnimate::Play(int from, int to, int count)
{
    EnsureOpen();
    active_ = true;
    if (to == 0)
        to = frameCount_;
    if (from < 1 || from > frameCount_ || to < from || to > frameCount_) {
        active_ = false; // a range outside the clip is refused
        return;
    }
    playFrom_ = from;
    playTo_ = to;
    // Step counts down only above 0, so -1 never runs out.
    passesLeft_ = count > 0 ? count : -1;
    current_ = from;
    Invalidate();
    timer_.start(clip_.frameIntervalMs);
    DoStart();
}

// With frames 1 to 3 and two passes the ticks show 2, 3, 1, 2, 3; the next tick takes passesLeft_
// from 1 to 0 and stops, leaving frame 3 on show.
void TAnimate::Step()
{
    if (!timer_.isActive() || !open_)
        return;
    if (current_ < playTo_) {
        ++current_;
        Invalidate();
        return;
    }
    // The last frame of a pass has been shown.
    if (passesLeft_ > 0 && --passesLeft_ == 0) {
        timer_.stop();
        DoStop(); // the clip ended by itself
        return;
    }
    current_ = playFrom_;
    Invalidate();
}

void TAnimate::Stop()
{
    timer_.stop();
    if (open_ && startFrame_ >= 1 && startFrame_ <= frameCount_) {
        current_ = startFrame_;
        Invalidate();
    }
    active_ = false;
    DoStop();
}

void TAnimate::Seek(int frame)
{
    EnsureOpen();
    // A frame outside the clip is ignored before the timer is touched, so playing goes on.
    if (frame < 1 || frame > frameCount_)
        return;
    const bool wasPlaying = timer_.isActive();
    timer_.stop();
    current_ = frame;
    Invalidate();
    if (wasPlaying)
        DoStop(); // showing one frame ends the playing
}

// After CloseClip, Seek reopens through EnsureOpen, which throws EAnimateError if the current
// source gives no clip.
void TAnimate::Reset()
{
    CloseClip();
    Seek(1);
}

void TAnimate::SetActive(bool active)
{
    if (active == active_)
        return;
    if (active)
        Play(startFrame_, stopFrame_, repetitions_);
    else
        Stop();
}

void TAnimate::SetAutoSize(bool on)
{
    autoSize_ = on;
    if (on)
        ApplySize();
    else
        ReleaseSize();
}

void TAnimate::SetCenter(bool on)
{
    if (on == center_)
        return;
    center_ = on;
    Restart();
}

void TAnimate::SetTransparent(bool on)
{
    if (on == transparent_)
        return;
    transparent_ = on;
    Restart();
}

void TAnimate::SetTimers(bool on)
{
    if (on == timers_)
        return;
    timers_ = on;
    Restart();
}

void TAnimate::SetFileName(const QString& name)
{
    if (name.compare(fileName_, Qt::CaseInsensitive) == 0)
        return;
    // Kept for the rollback: Reset closes the old clip before it tries the new source, so a
    // failure must restore all three fields and then reopen by them.
    const QString oldFile = fileName_;
    const QString oldName = resName_;
    const int oldId = resId_;
    const bool wasOpen = open_;
    fileName_ = name;
    resName_.clear();
    resId_ = 0;
    try {
        if (name.isEmpty())
            CloseClip();
        else
            Reset();
    } catch (...) {
        // The previous source stays, and shows again when it was showing.
        fileName_ = oldFile;
        resName_ = oldName;
        resId_ = oldId;
        if (wasOpen)
            OpenClip();
        throw;
    }
}

void TAnimate::SetResName(const QString& name)
{
    if (name == resName_)
        return;
    resName_ = name;
    fileName_.clear();
    resId_ = 0;
    if (name.isEmpty())
        CloseClip();
    else
        Reset();
}

void TAnimate::SetResId(int id)
{
    if (id == resId_)
        return;
    resId_ = id;
    fileName_.clear();
    resName_.clear();
    if (id == 0)
        CloseClip();
    else
        Reset();
}

void TAnimate::SetRepetitions(int count)
{
    repetitions_ = count;
    Stop();
}

// The number is not checked here: Play refuses a range that does not fit the clip.
void TAnimate::SetStopFrame(int frame)
{
    stopFrame_ = frame;
    Stop();
}

void TAnimate::SetStartFrame(int frame)
{
    startFrame_ = frame;
    Stop();
    Seek(frame);
}

void TAnimate::Paint(pf::Canvas& canvas)
{
    if (!open_ || current_ < 1 || current_ > frameCount_)
        return;
    const QImage& frame = clip_.frames[static_cast<std::size_t>(current_ - 1)];
    // A control smaller than the frame gives negative offsets, which crop the picture about evenly
    // on both sides.
    const int x = center_ ? (width() - frameWidth_) / 2 : 0;
    const int y = center_ ? (height() - frameHeight_) / 2 : 0;
    if (!transparent_) {
        canvas.SetBrushClear(false);
        canvas.SetBrushColor(clip_.background);
        canvas.FillRect({x, y, x + frameWidth_, y + frameHeight_});
    }
    canvas.Draw(x, y, frame);
}
