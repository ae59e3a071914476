// The read-out line of the pattern-centre group: the PC in another program's convention (the
// button before it names the convention and switches to the next one), where a PC in that
// convention can be typed as three numbers, "x y z".
#pragma once

#include "gui/controls.h"
#include "model/pc_convention.h"

namespace varnex {

class Engine;

// The conventions the button steps through, in order. EMsoft's needs the detector pixel size,
// which the window does not know: the command line converts it ('varnex pc convert').
constexpr PcConvention kReadoutConventions[] = {PcConvention::Bruker, PcConvention::Edax,
                                                PcConvention::Oxford, PcConvention::Varnex};

// Once per frame: unless the line is being edited, it shows the engine's PC in the chosen
// convention (three decimals), and the button the convention's name. Allocates nothing.
void RefreshPcReadout(const Engine& engine, GuiControls& controls);
// The next convention of kReadoutConventions.
void NextPcReadoutConvention(Engine& engine, GuiControls& controls);
// A typed line (Enter ends the typing and applies it): when it holds three numbers that put the source point in front of the screen,
// they become the PC (and the "X=", "Y=", "Z=" fields show it); otherwise nothing changes.
// True when the PC was set.
bool ApplyPcReadout(Engine& engine, GuiControls& controls);

}  // namespace varnex
