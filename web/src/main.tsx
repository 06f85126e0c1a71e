import './styles.css';
import { startFrontEnd } from './app/startFrontEnd';

void startFrontEnd();
