import os
from typing import IO, Any, NamedTuple, Sequence, Union, overload, Literal

import numpy
import numpy.typing

Listing = Union[str, os.PathLike[str], bytes, bytearray, memoryview, IO[bytes]]
Zones = Union[None, int, str, os.PathLike[str], Sequence[int], numpy.typing.NDArray[numpy.integer[Any]]]
Warnings = list[tuple[int, str]]
DType = Union[str, type, numpy.dtype[Any]]

@overload
def read_matrix(listing: Listing, *, zones: Zones = ..., diagonal: bool = ..., dtype: DType = ...,
                jobs: int | None = ..., check: Literal[False] = ...
                ) -> tuple[numpy.typing.NDArray[numpy.floating[Any]], numpy.typing.NDArray[numpy.int32]]: ...
@overload
def read_matrix(listing: Listing, *, zones: Zones = ..., diagonal: bool = ..., dtype: DType = ...,
                jobs: int | None = ..., check: Literal[True]
                ) -> tuple[numpy.typing.NDArray[numpy.floating[Any]], numpy.typing.NDArray[numpy.int32], Warnings]: ...

# A pandas.DataFrame where pandas is installed, else a dict of the three columns.
@overload
def read_long(listing: Listing, *, diagonal: bool = ..., jobs: int | None = ..., check: Literal[False] = ...) -> Any: ...
@overload
def read_long(listing: Listing, *, diagonal: bool = ..., jobs: int | None = ..., check: Literal[True]
              ) -> tuple[Any, Warnings]: ...

@overload
def read_wide(listing: Listing, *, diagonal: bool = ..., jobs: int | None = ..., check: Literal[False] = ...
              ) -> tuple[numpy.typing.NDArray[numpy.int32], numpy.typing.NDArray[numpy.float64]]: ...
@overload
def read_wide(listing: Listing, *, diagonal: bool = ..., jobs: int | None = ..., check: Literal[True]
              ) -> tuple[numpy.typing.NDArray[numpy.int32], numpy.typing.NDArray[numpy.float64], Warnings]: ...

def check(listing: Listing, *, dtype: DType = ...) -> Warnings: ...

class Summary(NamedTuple):
    listing: str
    blocks: int
    entries: int
    zeros: int
    total: float
    diagonal: float
    in_table: float

def convert(listing: str | os.PathLike[str] | Sequence[str | os.PathLike[str]],
            table: str | os.PathLike[str] | None = ..., *, check: bool = ..., **options: Any) -> Any: ...
