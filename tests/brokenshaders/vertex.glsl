#ifdef GL_ES
precision mediump int;
precision mediump float;
#endif

// The view sets the fixed-function matrices so that the quad covers the viewport;
// ftransform applies them exactly as the fixed pipeline would.
void main()
{
    gl_Position = ftransform();
}
