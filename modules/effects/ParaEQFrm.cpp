/*
 * Builds the equalisers' window from a table of rows. The constructor walks the table top to
 * bottom, and each entry gives a knob its column, scale and property, so the table's order is also
 * the index order of Knob().
 */
#include "modules/effects/ParaEQFrm.h"

#include "modules/effects/FormParts.h"

namespace {

constexpr int kColumnX[] = {42, 42 + pf::kMixerColumn, 42 + 2 * pf::kMixerColumn};
constexpr int kHeadY = 20;
constexpr int kFirstRowY = 36;
constexpr int kBandRow = 37;

} // namespace

TParaEQForm::TParaEQForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(182, 183);
    const char* heads[] = {"Cf", "Bw", "Gain"};
    for (int column = 0; column < 3; ++column)
        pf::AddLabel(*this, kColumnX[column], kHeadY, 35, 14, heads[column], Qt::AlignHCenter);

    // Each row: its label, then (column, property) for each knob; a shelf has no bandwidth.
    struct Knob {
        int column;
        const char* property;
        // Chooses the logarithmic scale, so it is true for the bandwidths as well.
        bool frequency;
    };
    struct Row {
        const char* label;
        // Knobs used in this row; the empty third entry of a shelf has no property name and must
        // not be reached.
        int count;
        Knob knobs[3];
    } const rows[] = {
        {"Hi:", 2, {{0, "HSCutoffFrequency", true}, {2, "HSGain", false}, {}}},
        {"Mid1:", 3, {{0, "BP1CenterFrequency", true}, {1, "BP1Bandwidth", true}, {2, "BP1Gain", false}}},
        {"Mid2:", 3, {{0, "BP2CenterFrequency", true}, {1, "BP2Bandwidth", true}, {2, "BP2Gain", false}}},
        {"Low:", 2, {{0, "LSCutoffFrequency", true}, {2, "LSGain", false}, {}}},
    };
    // Runs on across the rows: 2 + 3 + 3 + 2 fills the ten places of knobs_ exactly, so a further
    // knob needs a larger kKnobs.
    std::size_t next = 0;
    for (int r = 0; r < 4; ++r) {
        const Row& row = rows[r];
        const int y = kFirstRowY + r * kBandRow;
        pf::AddLabel(*this, 6, y + 11, 34, 14, row.label);
        for (int k = 0; k < row.count; ++k) {
            const Knob& knob = row.knobs[k];
            KSDWKnob* control = pf::AddKnob(*this, kColumnX[knob.column], y);
            control->SetScale(knob.frequency ? ksLogarithmic : ksLinear);
            knobs_[next++] = BindKnob(control, knob.property);
        }
    }
}
