"""Color models and edge detection, exactly as the morvik_zi1 panel and morvik-process compute them."""

from types import TracebackType
from typing import Any, Callable, Dict, Iterator, Literal, Optional, Tuple, Type, Union

import numpy as np
import numpy.typing as npt

__version__: str

# The literals name the values an editor offers; an int or str held in a variable is taken too
# and checked when the call runs.
_Image = npt.NDArray[np.uint8]
_Model = Union[
    Literal[313, 323, 343],
    Literal["Min. of RGB Level", "Max. of RGB Level", "Relative RGB Levels"],
    int,
    str,
]
_ColorFormat = Union[Literal["", "3RGB->1BW 8U", "BW 8U", "RGB 8U"], str]
_Order = Union[Literal["BGR", "RGB"], str]

def convert_color_model(
    image: _Image,
    model: _Model,
    channels: Union[Literal[1, 3], int] = 3,
    order: _Order = "BGR",
    out: Optional[_Image] = None,
) -> _Image: ...
def detect_edges_difference(
    image: _Image,
    percent: int,
    channels: Optional[Union[Literal[1, 3], int]] = None,
    out: Optional[_Image] = None,
) -> _Image: ...
def detect_edges_sobel(
    image: _Image,
    x_order: int,
    y_order: int,
    aperture: Union[Literal[3, 5, 7], int] = 3,
    out: Optional[_Image] = None,
) -> _Image: ...
def run_pass(
    frame: _Image,
    model: _Model = 343,
    color_format: _ColorFormat = "",
    percent: int = 4,
    sobel: Tuple[int, int] = (1, 0),
    crosshair: bool = True,
    order: _Order = "BGR",
) -> Tuple[_Image, _Image, _Image]: ...
class Pass:
    def __init__(
        self,
        model: _Model = 343,
        color_format: _ColorFormat = "",
        percent: int = 4,
        sobel: Tuple[int, int] = (1, 0),
        crosshair: bool = True,
    ) -> None: ...
    def run(self, frame: _Image) -> Tuple[_Image, _Image, _Image]: ...

def explain(
    operation: Union[
        Literal["convert_color_model", "detect_edges_difference", "detect_edges_sobel", "run_pass"],
        str,
        Callable[..., Any],
    ],
    image: _Image,
    x: int,
    y: int,
    *args: Any,
    **kwargs: Any,
) -> Dict[str, Any]: ...

class Frames(Iterator[_Image]):
    @property
    def closed(self) -> bool: ...
    def __iter__(self) -> Frames: ...
    def __next__(self) -> _Image: ...
    def close(self) -> None: ...
    def __enter__(self) -> Frames: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> bool: ...

def frames(
    source: str = "pattern",
    width: int = 640,
    height: int = 480,
    count: Optional[int] = None,
    timeout: float = 10.0,
) -> Frames: ...
