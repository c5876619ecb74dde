// Scaffolding of the unit class while its topic files are written in parallel: every body that
// holds this marker is still to be written. No marker may reach the product.
#pragma once

#define UNIT_NOT_BUILT() ((void)0)
