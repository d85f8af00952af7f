#pragma once
// The segmented peak meter of the meter toolbars: one row (or column) of segments per channel,
// green through lime and yellow to a red top segment. A level of 1.0 is full scale and each
// segment below the top stands for half the level of the one above it, so fourteen segments span
// about 78 dB in steps of about 6 dB.
//
// The meter draws from two prepared pictures of its cells, one with every segment lit and one with
// none, built on the first paint after a change of size, orientation, segment count or channel
// count. A level change copies only the segments whose state changed, straight onto the surface;
// a level set before the first paint is only stored. A level that is not a finite number above
// zero (a processor that blew up gives NaN or infinite peaks) lights nothing.
//
// User-interface thread only: the owner reads the engine's meter snapshots on its timer and sets
// the levels from there.

#include <array>

#include <QImage>
#include <QPoint>
#include <QString>

#include "controls/CustomControl.h"

enum KSMeterOrientation { trHorizontal, trVertical };

class KSMeter : public pf::CustomControl {
    Q_OBJECT

public:
    static constexpr int kMaxCount = 16;

    explicit KSMeter(QWidget* parent = nullptr);
    ~KSMeter() override;

    // The level of a channel (0 outside 0..ChannelCount - 1); setting one outside is ignored.
    float Values(int channel) const;
    void SetValues(int channel, float level);
    // Every level and lit count to 0; the next paint shows every segment unlit.
    void Reset();

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // The meter's own on/off state: a meter that is off draws only its sunken frame.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    KSMeterOrientation Orientation() const { return orientation_; }
    void SetOrientation(KSMeterOrientation orientation);
    // 1..16; values outside are clamped.
    int SegmentCount() const { return segmentCount_; }
    void SetSegmentCount(int count);
    int ChannelCount() const { return channelCount_; }
    void SetChannelCount(int count);

    // Segments shown lit on a channel.
    int LitCount(int channel) const;
    // Lit segments for a level on a meter of this many segments.
    static int LitCountFor(float level, int segmentCount);
    // The colour of a segment on a meter of this many segments.
    static QColor SegmentColor(int segment, int segmentCount);

    // Where segments first..last of a channel lie on the control (valid after the first paint).
    pf::Rect SegmentsRect(int channel, int first, int last) const;

    // The copies made by level changes since construction: how many, and the last one.
    struct SegmentCopy {
        int channel = -1;
        int first = 0;
        int last = -1;
        bool lit = false;
    };
    int SegmentCopyCount() const { return copyCount_; }
    const SegmentCopy& LastSegmentCopy() const { return lastCopy_; }

protected:
    void Paint(pf::Canvas& canvas) override;

private:
    void UpdateChannel(int channel, float level, bool draw);
    void CopySegments(pf::Canvas& canvas, int channel, int first, int last, bool lit);
    bool PicturesCurrent() const;
    void BuildPictures();
    void BuildUnrotated(QImage& picture, bool lit, int segmentExtent, int channelExtent, bool reversed);

    std::array<float, kMaxCount> levels_{};
    bool enabled_ = true;
    KSMeterOrientation orientation_ = trVertical;
    int segmentCount_ = 10;
    int channelCount_ = 1;
    std::array<int, kMaxCount> litCounts_{};
    int levelScale_ = 0;
    pf::Rect cellOrigin_;
    QPoint channelStep_;
    QPoint segmentStep_;
    QPoint picturePos_; // where the pictures' (0, 0) lies on the control
    QImage litPicture_;
    QImage unlitPicture_;
    bool built_ = false;
    struct Geometry {
        int width = -1;
        int height = -1;
        KSMeterOrientation orientation = trVertical;
        int segments = 0;
        int channels = 0;
        bool operator==(const Geometry&) const = default;
    };
    Geometry builtFor_;
    QString caption_;
    int copyCount_ = 0;
    SegmentCopy lastCopy_;
};
