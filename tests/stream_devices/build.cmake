# The device tests start JACK servers, and JACK's shared registry holds only a few servers at a
# time: the tests that start one (these and the MIDI-port tests) run one after the other.
set(test_lock jack)
