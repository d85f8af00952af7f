#include "engine/PFSoundfileStream.h"

// The stream instances the program uses, compiled once here.
template class PFSoundfileStream<PFInterleavedBufferIterator<short>>;
template class PFSoundfileStream<PFInterleavedBufferIterator<float>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SGSignal>>;
template class PFSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>>;
template class PFAsyncSoundfileStream<PFInterleavedBufferIterator<short>>;
template class PFAsyncSoundfileStream<PFInterleavedBufferIterator<float>>;
template class PFAsyncSoundfileStream<PFIndexedBufferIterator<SGSignal>>;
template class PFAsyncSoundfileStream<PFIndexedBufferIterator<SGFunctionTable>>;
