// A fragment stage that never compiles, so that the view's failure path runs for real;
// the message carries text beyond ASCII into the compiler's log.
#error Wolkenhöhe über 9000 m
void main()
{
    gl_FragColor = vec4(1.0);
}
