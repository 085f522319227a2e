precision mediump float;

uniform samplerCube CubeMap;
varying mediump vec3 vDirection;

void main(void)
{
    gl_FragColor = textureCube(CubeMap, vDirection);
}
