# The module resources and the catalogue's module-file table: small cases, run in one process.
set(test_one_process ON)
