#pragma once
// Status of every runtime call. The names follow the GPU runtime's, so host
// code reads the same as it would against a real device; the texts are what
// the program prints after "CUDA error: ".

namespace device {

enum cudaError {
    cudaSuccess = 0,
    cudaErrorMemoryAllocation,
    cudaErrorInitializationError,
    cudaErrorLaunchFailure,
    cudaErrorInvalidConfiguration,
    cudaErrorInvalidDevice,
    cudaErrorInvalidValue,
    cudaErrorInvalidPitchValue,
    cudaErrorInvalidDevicePointer,
    cudaErrorInvalidChannelDescriptor,
    cudaErrorInvalidMemcpyDirection,
    cudaErrorInvalidResourceHandle,
    cudaErrorAlreadyMapped,
    cudaErrorNotMapped,
    cudaErrorNotSupported,
    cudaErrorUnknown,
    cudaErrorCount  // number of statuses; not a status
};
using cudaError_t = cudaError;

// The text of a status; a value outside the enumeration has a text too.
const char* cudaGetErrorString(cudaError error);

// The last failure of any runtime call (or cudaSuccess), then resets it.
cudaError cudaGetLastError();
// The last failure, without resetting it.
cudaError cudaPeekAtLastError();

namespace detail {
// Remembers a failure for cudaGetLastError and returns the status unchanged.
cudaError record(cudaError error);
}  // namespace detail

}  // namespace device
