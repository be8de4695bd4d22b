# Real MIDI ports: `ctest -L midi-devices`. The JACK servers the tests start are started one
# at a time: JACK's server registry does not take several starting at once.
set(test_label midi-devices)
set(test_lock jack)
