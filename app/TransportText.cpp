/*
 * Turns transport values into display text without keeping any state. Both timecode overloads
 * reduce ticks to whole beats and share BarAndBeat for the format. The silent-audio text is chosen
 * by elimination, so the order of its checks matters.
 */
#include "app/TransportText.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "platform/NumberText.h"

namespace pf {

namespace {

// Takes beats counted from 0: 5 gives bar 5 / 4 + 1 = 2 and beat 5 % 4 + 1 = 2.
QString BarAndBeat(long long beats)
{
    // Division and remainder truncate toward zero, as the clock counts.
    return QString::number(beats / 4 + 1) + QStringLiteral(" \u00B7 ") + QString::number(beats % 4 + 1);
}

} // namespace

QString TimecodeText(double ticks)
{
    // NaN and infinity are replaced first, since clamping does not turn NaN into a number.
    if (!std::isfinite(ticks))
        ticks = 0.0;
    // The clamp keeps the cast to long long in range: 1e15 / 24 is about 4.2e13. 95 ticks are 3.96
    // beats, cut to 3, which shows as bar 1, beat 4.
    const double beats = std::trunc(std::clamp(ticks, -1e15, 1e15) * (1.0 / 24.0));
    return BarAndBeat(static_cast<long long>(beats));
}

QString TimecodeText(int ticks)
{
    return BarAndBeat(ticks / 24);
}

QString CpuLoadText(double load)
{
    if (!std::isfinite(load))
        load = 0.0;
    // The load has no upper limit here: 1.5 shows as 150.00.
    return QStringLiteral("CPU Load: ") + QString::fromStdString(FormatFixed(load * 100.0, 2));
}

QString SilentAudioText(const std::array<bool, 8>& outputsInUse, bool routed,
                        const std::array<std::string, 8>& missingDevices)
{
    if (routed)
        return {};
    const bool any = std::any_of(outputsInUse.begin(), outputsInUse.end(), [](bool used) { return used; });
    if (!any)
        return QStringLiteral("Audio is on, but nothing is played: the patch has no SoundOut or AuxOut "
                              "contraption.");
    // Devices of unused pairs are ignored and a shared one is named once: two used pairs missing
    // the same device give the singular text.
    QStringList missing;
    for (std::size_t pair = 0; pair < outputsInUse.size(); ++pair) {
        const QString name = QString::fromStdString(missingDevices[pair]);
        if (outputsInUse[pair] && !name.isEmpty() && !missing.contains(name))
            missing.append(name);
    }
    if (missing.size() == 1)
        return QStringLiteral("Audio is on, but nothing is played: the sound device chosen for the patch's "
                              "output, %1, is not connected (Edit > Settings).")
            .arg(missing.front());
    if (!missing.isEmpty())
        return QStringLiteral("Audio is on, but nothing is played: the sound devices chosen for the patch's "
                              "outputs, %1, are not connected (Edit > Settings).")
            .arg(missing.join(QStringLiteral(", ")));
    return QStringLiteral("Audio is on, but nothing is played: no sound device is chosen for the patch's "
                          "outputs (Edit > Settings).");
}

} // namespace pf
