#pragma once
// The machine's settings as the program keeps them (setting.dat in the program folder), for the
// values a command needs when the command line does not give them.

namespace qorcli {

// X steps per millimetre from the resolution page's values (dots over micrometres); the page's
// defaults when setting.dat is missing or does not hold them.
double MachineStepsPerMmX();

} // namespace qorcli
