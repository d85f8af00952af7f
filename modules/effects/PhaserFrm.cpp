/*
 * Builds the phaser's window as a sweep form whose fourth slider is the depth.
 */
#include "modules/effects/PhaserFrm.h"

TPhaserForm::TPhaserForm(PFContraption& contraption) : TSweepForm(contraption, 214, "Depth:", "Depth") {}
