# Reads one scramble table the way the build does; fails when the build would.
include("${SOURCE}/cmake/ScrambleTable.cmake")
brevio_read_scramble_table("${TABLE}" _bytes)
