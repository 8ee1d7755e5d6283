# Writes the root metadata file ROOT as one C++ string literal into OUT, for the root
# built into a launcher.
file(READ ${ROOT} root_text)
file(WRITE ${OUT} "R\"morvane_root(${root_text})morvane_root\"\n")
