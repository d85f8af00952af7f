/*
 * Builds the settings dialog's texts from plain values. The grid is worked out in passes that
 * depend on each other: unlisted devices become none, then each pair gets its first channel, and
 * only then can sharing be judged and the texts written. The labels turn bytes into frames and
 * frames into milliseconds, rounding down.
 */
#include "app/SettingsFormText.h"

namespace pf {

namespace {

// The channels the engine plays a device with: whole pairs, at least one.
int UsableChannels(const DeviceGridInput& input, int device)
{
    const int reported =
        device >= 0 && device < static_cast<int>(input.channels.size()) ? input.channels[static_cast<std::size_t>(device)] : 2;
    // Clearing the lowest bit turns 5 into 4; 0 and 1 end as 2, so the remainder taken below never
    // divides by zero.
    const int even = reported & ~1;
    return even < 2 ? 2 : even;
}

QString DeviceName(const DeviceGridInput& input, int device)
{
    if (device > 0 && device < static_cast<int>(input.names.size()))
        return QString::fromStdString(input.names[static_cast<std::size_t>(device)]);
    return QStringLiteral("(None)");
}

long long WholeMilliseconds(long long frames) { return frames * 1000 / 44100; }

} // namespace

std::array<QString, kSettingsPairs> DeviceGridTexts(const DeviceGridInput& input)
{
    std::array<int, kSettingsPairs> devices = input.devices;
    for (int& d : devices) {
        if (d < 0 || d >= static_cast<int>(input.names.size()))
            d = 0;  // not listed: no device
    }
    // The first channel of each pair on its device, as the engine routes it.
    std::array<int, kSettingsPairs> first{};
    for (int i = 0; i < kSettingsPairs; ++i) {
        if (devices[i] == 0)
            continue;
        for (int j = i - 1; j >= 0; --j) {
            if (devices[j] == devices[i]) {
                // The nearest earlier pair on the device decides. With three pairs on a 4-channel
                // device the first channels are 0, 2 and (2 + 2) % 4 = 0, so the third shares with
                // the first: "(1:2*)", "(3:4)", "(1:2*)".
                first[i] = (first[j] + 2) % UsableChannels(input, devices[i]);
                break;
            }
        }
    }
    std::array<QString, kSettingsPairs> texts;
    for (int i = 0; i < kSettingsPairs; ++i) {
        const int d = devices[i];
        if (d == 0) {
            const std::string& missing = input.missing[i];
            texts[i] = missing.empty() ? QStringLiteral(" (None)")
                                       : QStringLiteral(" ") + QString::fromStdString(missing) +
                                             QStringLiteral("  (not connected)");
            continue;
        }
        bool shared = false;
        // Looks at later pairs too, so that both sharers get the mark.
        for (int j = 0; j < kSettingsPairs; ++j)
            shared = shared || (j != i && devices[j] == d && first[j] == first[i]);
        QString suffix;
        if (UsableChannels(input, d) == 2) {
            if (shared)
                suffix = QStringLiteral("  (*)");
        } else {
            suffix = QStringLiteral("   (%1:%2%3").arg(first[i] + 1).arg(first[i] + 2).arg(shared ? "*)" : ")");
        }
        texts[i] = QStringLiteral(" ") + DeviceName(input, d) + suffix;
    }
    return texts;
}

QString BufferDurationText(int bytes)
{
    // Four bytes make a stereo 16-bit frame: 16384 bytes are 4096 frames, 92.9 ms, shown as 92.
    return QStringLiteral("( %1 ms )").arg(WholeMilliseconds(bytes / 4));
}

QString TotalLatencyText(int bytes, int count)
{
    // Frames are multiplied before rounding: four buffers of 16384 bytes give 371 ms, not 4 * 92 =
    // 368. The cast keeps the product from overflowing an int.
    return QStringLiteral("( Total latency = %1 ms )").arg(WholeMilliseconds(static_cast<long long>(bytes / 4) * count));
}

} // namespace pf
