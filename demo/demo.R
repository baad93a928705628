# make demo: clusters of subjects in simulated longitudinal data, found by
# Tessaron's stick-breaking mixture fit from a generous truncation level.
#
#   Rscript --vanilla demo/demo.R build/tessaron/tessaron.so

args <- commandArgs(trailingOnly = TRUE)
module <- if (length(args) >= 1) args[1] else "build/tessaron/tessaron.so"
this_file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
demo_dir <- if (length(this_file) == 1) dirname(normalizePath(this_file)) else "demo"

options(width = 120)
dyn.load(module)
source(file.path(demo_dir, "..", "R", "routines.R"))
source(file.path(demo_dir, "lmmdpmem.R"))

# Three groups of subjects whose random intercepts and slopes lie far apart.
set.seed(2024)
truth <- cbind(falling = c(-4, -1), flat = c(0, 0), rising = c(4, 1))
sizes <- c(25, 20, 15)
d <- simulate_clusters(truth, sizes, times = 0:5)
cat(sprintf("Simulated %d subjects with %d visits each in %d clusters.\n",
            length(d$groupsizes), d$groupsizes[1], ncol(truth)))

# Fit with room for 15 clusters: the stick-breaking prior empties the ones
# the data do not need.
N <- 15
mu <- lmmdpmem_start_means(d$y, d$X, d$Z, d$groupsizes, N)
fit <- lmmdpmem(d$y, d$X, d$Z, d$groupsizes, N = N, mu = mu)
cat(sprintf("Fitted in %d EM iterations from N = %d components: %d clusters found.\n\n",
            as.integer(fit$iterations), N, as.integer(fit$K)))

# The occupied components, beside the true cluster most of their subjects
# come from.
found <- sort(unique(fit$membership))
cluster_size <- as.vector(table(factor(fit$membership, levels = found)))
means <- fit$mu[, found, drop = FALSE] + fit$beta[1:2]
origin <- sapply(found, function(k) {
  names(which.max(table(colnames(truth)[d$cluster[fit$membership == k]])))
})
report <- data.frame(
  cluster = found, weight = round(fit$pi[found], 3),
  intercept = round(means[1, ], 2), slope = round(means[2, ], 2), subjects = cluster_size,
  " " = "|", true = origin,
  weight = round(sizes[match(origin, colnames(truth))] / sum(sizes), 3),
  intercept = truth[1, origin], slope = truth[2, origin],
  subjects = sizes[match(origin, colnames(truth))], check.names = FALSE)
cat("Clusters found (left) and the true cluster most of their subjects come from (right):\n")
print(report, row.names = FALSE)
cat("\nSubjects by cluster found (rows) and true cluster (columns):\n")
print(table(found = fit$membership,
            true = factor(colnames(truth)[d$cluster], levels = colnames(truth))))
cat(sprintf("\nAdjusted Rand index of found and true clusters: %.3f\n",
            adjusted_rand_index(fit$membership, d$cluster)))
cat(sprintf("Residual variance %.3f (true 0.25); random-effects covariance:\n", fit$sigma2))
print(round(fit$Psi, 3))

# The trajectories coloured by the cluster found, with the fitted mean line
# of each cluster.
plot_file <- file.path(demo_dir, "clusters.png")
# cairo draws without an X server
png(plot_file, width = 900, height = 600,
    type = if (capabilities("cairo")) "cairo" else getOption("bitmapType"))
colours <- c("#1b9e77", "#d95f02", "#7570b3", "#e7298a", "#66a61e", "#e6ab02")
colour_of <- colours[(match(fit$membership, found) - 1) %% length(colours) + 1]
plot(d$time, d$y, type = "n", xlab = "time", ylab = "response",
     main = sprintf("Clusters found from N = %d (adjusted Rand index %.2f)", N,
                    adjusted_rand_index(fit$membership, d$cluster)))
for (i in seq_along(d$groupsizes)) {
  rows <- d$subject == i
  lines(d$time[rows], d$y[rows], col = adjustcolor(colour_of[i], 0.6))
}
for (j in seq_along(found)) {
  abline(a = means[1, j], b = means[2, j], col = colours[(j - 1) %% length(colours) + 1], lwd = 4,
         lty = 2)
}
legend("topleft", bty = "n", lwd = c(rep(3, length(found)), 2),
       lty = c(rep(1, length(found)), 2),
       col = c(colours[(seq_along(found) - 1) %% length(colours) + 1], "grey40"),
       legend = c(sprintf("cluster %d: %d subjects, weight %.2f", found, cluster_size,
                          fit$pi[found]), "fitted mean of each cluster"))
invisible(dev.off())
cat(sprintf("\nTrajectories coloured by cluster: %s\n", plot_file))
