# The device tests start JACK servers, and JACK's shared registry holds only a few servers at a
# time: the tests of this folder run one after the other.
set(test_lock audio_devices)
