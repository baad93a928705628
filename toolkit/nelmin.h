// Nelder-Mead simplex minimiser, algorithm AS 47 (O'Neill, Applied Statistics 20, 1971).
#pragma once

typedef double (*Objective)(double*);

void nelmin(Objective fn, int n, double* start, double* xmin, double* ynewlo,
            double reqmin, double* step, int konvge, int kcount, int* icount,
            int* numres, int* ifault);
