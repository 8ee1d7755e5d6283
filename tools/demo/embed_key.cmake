# Writes the public key file KEY as one C++ string literal into OUT, for a list of
# publisher keys built into a launcher.
file(READ ${KEY} key_text)
file(WRITE ${OUT} "R\"morvane_key(${key_text})morvane_key\"\n")
