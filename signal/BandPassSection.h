#pragma once
// One band-pass biquad section with 0 dB peak gain at its centre. Users filter per sample with the
// normalised coefficients: y = b0 x + b2 x2 - a1 y1 - a2 y2; then x2 = x1, x1 = x, y2 = y1, y1 = y.

struct BandPassSection {
    // The raw design (b1 is 0).
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b0 = 0.0, b2 = 0.0;
    // Normalised by a0.
    double nb0 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // Coefficients for a centre frequency in Hz and a Q (a Q at or below 0 counts as 0.001); the
    // state is not touched.
    void Design(double frequency, double q);
    void ClearState() { x1 = x2 = y1 = y2 = 0.0f; }
};
