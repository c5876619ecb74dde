// The ships of the harbour, built from lofted hull stations: the carrack "Stmaria" and the
// caravels "Pinta" and "Nina" with castles, masts, yards and sails, three smaller ships and six
// boats, each under its rocking node with a hull-shaped depth mask that keeps the water out.
#pragma once

#include "SceneModel.h"

namespace scenegen
{
void BuildFleet(Scene& scene);
}
