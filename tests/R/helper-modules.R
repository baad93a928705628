# Loads the built modules named by the environment (set by CTest).
tessaron_so <- Sys.getenv("TESSARON_SO")
wembric_so <- Sys.getenv("WEMBRIC_SO")
if (!nzchar(tessaron_so) || !nzchar(wembric_so))
  stop("TESSARON_SO and WEMBRIC_SO must name the built modules")
dyn.load(tessaron_so)
dyn.load(wembric_so)
