// Wembric module state beyond the toolkit: none so far.
