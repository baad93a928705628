// Nelder-Mead simplex minimiser after algorithm AS 47 (R. O'Neill, "Function
// minimization using a simplex procedure", Applied Statistics 20, 1971),
// with its coefficients, its closing local-minimum check and the restart
// from a small simplex when that check fails.
//
// Every comparison is written the way round that AS 47 writes it, so a NaN
// objective value behaves as it does there: it never becomes the lowest or
// highest vertex in a scan, never counts as worse than the reflected point,
// and never satisfies the convergence or the local-minimum test.
#include "nelmin.h"

#include <cstddef>
#include <vector>

namespace {

const double kReflect = 1.0;
const double kExpand = 2.0;
const double kContract = 0.5;
const double kShrink = 0.5;
const double kCheckStep = 0.001;  // local-minimum probe and restart step, as multiples of step

// The first index of the lowest value; a NaN never displaces the current one.
int lowestIndex(const std::vector<double>& y) {
  int ilo = 0;
  double ylo = y[0];
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (y[i] < ylo) {
      ylo = y[i];
      ilo = static_cast<int>(i);
    }
  }
  return ilo;
}

}  // namespace

void nelmin(Objective fn, int n, double* start, double* xmin, double* ynewlo,
            double reqmin, double* step, int konvge, int kcount, int* icount,
            int* numres, int* ifault) {
  // Written so that a NaN reqmin passes, as in AS 47; kcount is not checked.
  if (reqmin <= 0.0 || n < 1 || konvge < 1) {
    *ifault = 1;
    return;
  }

  const std::size_t nn = static_cast<std::size_t>(n);
  // Vertex j of the simplex occupies p[j*n .. j*n + n - 1], j = 0 .. n.
  std::vector<double> p(nn * (nn + 1));
  std::vector<double> y(nn + 1);
  std::vector<double> pbar(nn);
  std::vector<double> pstar(nn);
  std::vector<double> p2star(nn);
  double* const simplex = p.data();
  auto vertex = [&](int j) { return simplex + static_cast<std::size_t>(j) * nn; };
  auto setVertex = [&](int j, const double* x, double value) {
    double* v = vertex(j);
    for (int i = 0; i < n; ++i) v[i] = x[i];
    y[j] = value;
  };

  const double dn = n;
  const double dnn = n + 1;
  const double rq = reqmin * dn;
  double del = 1.0;
  int jcount = konvge;
  *icount = 0;
  *numres = 0;

  for (;;) {
    // Simplex from start: vertex n is start itself, vertex j displaces
    // coordinate j by del*step[j] (start is restored after each vertex).
    for (int i = 0; i < n; ++i) vertex(n)[i] = start[i];
    y[n] = fn(start);
    ++*icount;
    for (int j = 0; j < n; ++j) {
      const double x = start[j];
      start[j] = x + del * step[j];
      for (int i = 0; i < n; ++i) vertex(j)[i] = start[i];
      y[j] = fn(start);
      ++*icount;
      start[j] = x;
    }

    int ilo = lowestIndex(y);
    double ylo = y[ilo];

    while (*icount < kcount) {
      // The first index of the highest value.
      *ynewlo = y[0];
      int ihi = 0;
      for (int i = 1; i <= n; ++i) {
        if (y[i] > *ynewlo) {
          *ynewlo = y[i];
          ihi = i;
        }
      }
      const double* const high = vertex(ihi);

      for (int i = 0; i < n; ++i) {
        double z = 0.0;
        for (int j = 0; j <= n; ++j) z += vertex(j)[i];
        z -= high[i];
        pbar[i] = z / dn;
      }

      for (int i = 0; i < n; ++i) pstar[i] = pbar[i] + kReflect * (pbar[i] - high[i]);
      const double ystar = fn(pstar.data());
      ++*icount;

      if (ystar < ylo) {
        for (int i = 0; i < n; ++i) p2star[i] = pbar[i] + kExpand * (pstar[i] - pbar[i]);
        const double y2star = fn(p2star.data());
        ++*icount;
        if (ystar < y2star)
          setVertex(ihi, pstar.data(), ystar);
        else
          setVertex(ihi, p2star.data(), y2star);
      } else {
        int l = 0;
        for (int i = 0; i <= n; ++i)
          if (ystar < y[i]) ++l;

        if (l > 1) {
          setVertex(ihi, pstar.data(), ystar);
        } else if (l == 0) {
          for (int i = 0; i < n; ++i) p2star[i] = pbar[i] + kContract * (high[i] - pbar[i]);
          const double y2star = fn(p2star.data());
          ++*icount;
          if (y[ihi] < y2star) {
            // Shrink every vertex halfway toward the lowest one; the lowest
            // vertex is evaluated again, as in AS 47. xmin is the scratch
            // point, so a caller passing start as xmin loses start here,
            // which is not read again in this pass.
            for (int j = 0; j <= n; ++j) {
              double* v = vertex(j);
              const double* low = vertex(ilo);
              for (int i = 0; i < n; ++i) {
                v[i] = (v[i] + low[i]) * kShrink;
                xmin[i] = v[i];
              }
              y[j] = fn(xmin);
              ++*icount;
            }
            ilo = lowestIndex(y);
            ylo = y[ilo];
            continue;  // a shrink is not an iteration of the convergence count
          }
          setVertex(ihi, p2star.data(), y2star);
        } else {
          for (int i = 0; i < n; ++i) p2star[i] = pbar[i] + kContract * (pstar[i] - pbar[i]);
          const double y2star = fn(p2star.data());
          ++*icount;
          if (y2star <= ystar)
            setVertex(ihi, p2star.data(), y2star);
          else
            setVertex(ihi, pstar.data(), ystar);
        }
      }

      if (y[ihi] < ylo) {
        ylo = y[ihi];
        ilo = ihi;
      }

      if (--jcount > 0) continue;

      if (*icount > kcount) break;
      jcount = konvge;
      double sum = 0.0;
      for (int j = 0; j <= n; ++j) sum += y[j];
      const double mean = sum / dnn;
      double z = 0.0;
      for (int j = 0; j <= n; ++j) z += (y[j] - mean) * (y[j] - mean);
      if (z <= rq) break;
    }

    for (int i = 0; i < n; ++i) xmin[i] = vertex(ilo)[i];
    *ynewlo = y[ilo];

    if (kcount < *icount) {
      *ifault = 2;
      return;
    }

    // Probe each coordinate on both sides; the first lower value found
    // stops the probe and leaves xmin displaced there for the restart.
    *ifault = 0;
    for (int i = 0; i < n; ++i) {
      const double d = step[i] * kCheckStep;
      xmin[i] = xmin[i] + d;
      double z = fn(xmin);
      ++*icount;
      if (z < *ynewlo) {
        *ifault = 2;
        break;
      }
      xmin[i] = xmin[i] - d - d;
      z = fn(xmin);
      ++*icount;
      if (z < *ynewlo) {
        *ifault = 2;
        break;
      }
      xmin[i] = xmin[i] + d;
    }

    if (*ifault == 0) return;

    // Not a local minimum: start again from a small simplex around the
    // probe point. jcount carries over.
    for (int i = 0; i < n; ++i) start[i] = xmin[i];
    del = kCheckStep;
    ++*numres;
  }
}
