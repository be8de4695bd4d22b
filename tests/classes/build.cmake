# Every class's properties: a table of small cases, run in one process.
set(test_one_process ON)
