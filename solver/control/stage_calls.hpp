// The calls the run sequence makes into the fill, field, coupling and
// Green's-function-file subsystems, each behind one function of the session
// so that the driver reads as its order of steps.
#pragma once

#include "shared/numeric.hpp"

namespace kel {

struct Session;

// Matrix fill of the current frequency (cmset) into the interaction matrix,
// with the KH distance and the EK kernel choice of the run state.
void fill_matrix(Session& s);

// Storage plan of a numerical Green's function structure: sets ICASX and the
// sub-block offsets from NEQ, NEQ2 and IRESRV.
void fbngf(Session& s);

// Fill, then factorisation, of the sections a structure adds to a numerical
// Green's function.
void fill_ngf(Session& s);
void factor_ngf(Session& s);

// Writes the numerical Green's function file of the factored matrix.
void write_ngf_file(Session& s);

// Reads the numerical Green's function file for a GF card (print_flag: its
// first integer) into the tables of the new structure.
void read_ngf_file(Session& s, int print_flag);

// Near electric or magnetic fields of the pending NE/NH request.
void near_fields(Session& s);

// Radiation pattern of the pending RP request.
void radiation_pattern(Session& s);

// Coupling between the CP ports.
void coupling(Session& s);

// Complex dielectric constant of the Sommerfeld grid file "fort.21", read
// once per run through the validating reader; a missing or damaged file
// stops the run with its fault and the kelgrid input that makes the file
// for the ground of the GN card. Hands the ground of this frequency and the
// grids to the near-ground kernel of efld.
complex sommerfeld_grid_epsc(Session& s);

}  // namespace kel
