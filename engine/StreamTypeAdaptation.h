// The form a generic stream connector takes when a consumer asks for a stream type: shared by
// CInst's own type pass (connectors declared by the component's symbol) and by components
// whose connectors follow their code (CInstStreamBase::SetInputStreamType and
// SetOutputStreamType).
#pragma once

// The type a connector declared as a generic stream (Stream, StreamBoolean, StreamDouble)
// takes when a stream of type `requested` is wanted: the poly, mono or Mono4 form of its value
// kind, or the declared type for the other stream types. A connector declared otherwise, or a
// request that is no stream type, keeps `declared`.
int AdaptedStreamType(int declared, int requested);
