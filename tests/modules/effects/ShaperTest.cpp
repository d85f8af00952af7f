// The waveshaper.
