// Size and layout of the system of equations of the current structure.
//
// Set at the start of every program-card section from the structure tables
// (plain structure) or by the storage plan of a numerical Green's function
// (NGF) structure; read by the run sequence, the fill, the factorisation and
// the NGF solution.
#pragma once

namespace kel {

struct EquationCounts {
  // Capacity of the interaction-matrix storage, in complex values.
  static constexpr int IRESRV = 131072;

  // Storage held by the matrix of a numerical Green's function file read by
  // a GF card; 0 when no such file is in use. Cleared at the start of every
  // structure.
  int IMAT = 0;

  int NEQ = 0;   // equations of the structure (of the NGF part when IMAT != 0)
  int NEQ2 = 0;  // equations added to an NGF structure; 0 without NGF

  // NGF storage case 1 ... 4 chosen by the NGF storage plan; 0 without NGF.
  int ICASX = 0;

  // Positions (from 1) of the NGF sub-blocks B, C, D and of the X work area
  // in the interaction-matrix storage; all 1 without NGF.
  int ngf_b_offset = 1, ngf_c_offset = 1, ngf_d_offset = 1, ngf_x_offset = 1;
};

}  // namespace kel
