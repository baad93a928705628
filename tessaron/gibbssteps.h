// One iteration of the blocked Gibbs sampler: full-conditional draws of every
// block in a fixed order, each given the newest value of what came before.
// Every draw goes through R's generators, in the order below, so that a seed
// fixes the whole run:
//   A  spline coefficients: K normals (K down to 1), one gamma (tau2)
//   B  fixed effects: p normals (p down to 1), then per j a gamma (R_j) and a normal (Q_j)
//   C  random effects: per subject m normals (m down to 1)
//   D  residual precision: one gamma
//   E1 per random effect k: gamma (omega_k), normal (mu_k), gamma (psi_k)
//   E2 per component j and within it per k: one normal (atom Y_kj)
//   E3 one uniform per subject (label)
//   E5 S - 1 betas (sticks)
//   E7 one gamma (alpha mode 2) or one uniform (mode 3)
// sigma2 keeps its previous value until step F.
#pragma once

#include "samplerstate.h"

void splineStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s);        // A
void fixedEffectsStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s);  // B
void randomEffectsStep(const SamplerData& d, SamplerState& s);                          // C
double residualPrecision(const SamplerData& d, const SamplerPriors& pr,
                         const SamplerState& s);                                        // D
void mixtureStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s);       // E

// E3 for one subject: the label drawn (one uniform) from weights proportional
// to pi_j prod_k N(bi_k; Y_kj, psi_k), formed on the log scale so that a
// subject far from every atom still goes to the nearest one.
double drawLabel(const NEWMAT::ColumnVector& bi, const NEWMAT::Matrix& Y,
                 const NEWMAT::ColumnVector& psi, const NEWMAT::ColumnVector& pi,
                 const NEWMAT::ColumnVector& grid);

// Steps A to F; a block of dimension 0 is skipped.
void gibbsIteration(const SamplerData& d, const SamplerPriors& pr, SamplerState& s);
